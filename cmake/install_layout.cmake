# Where `cmake --install` puts the program. The program, its GUI module and the `assets` folder
# stay in one folder: the program loads the module from beside itself and the module finds the
# sounds there.
#
# Linux: the private folder lib/vorantis, with bin/vorantis a link to the program (it finds its
# own folder through /proc/self/exe, so it works when started through the link). Windows: bin.
if(WIN32)
    set(VORANTIS_INSTALL_PROGRAM_DIR bin)
else()
    set(VORANTIS_INSTALL_PROGRAM_DIR lib/vorantis)
endif()

// A shared library that loads but offers none of the GUI module's entries.
extern "C" int vorantis_not_an_entry() { return 0; }

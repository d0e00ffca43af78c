# cmake -DCMARK=… -DSOURCE=guide.md -DTEMPLATE=page.html.in -DPICTURES=folder -DPAGE=out.html
#       -DIMAGES=out-folder -P make_page.cmake
# The Markdown made into HTML and put into the page template; every picture the page shows
# (src="guide-images/NAME") is copied from PICTURES into IMAGES, and one that is not there
# fails the build: the page never shows a broken picture.
execute_process(COMMAND ${CMARK} --to html ${SOURCE}
    OUTPUT_VARIABLE body RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmark failed on ${SOURCE} (${status})")
endif()
file(READ ${TEMPLATE} page)
string(REGEX MATCH "<h1>([^<]*)</h1>" _ "${body}")
set(title "${CMAKE_MATCH_1}")
if(title STREQUAL "")
    message(FATAL_ERROR "${SOURCE} has no title (# …)")
endif()
string(REPLACE "@TITLE@" "${title}" page "${page}")
string(REPLACE "@BODY@" "${body}" page "${page}")

file(REMOVE_RECURSE ${IMAGES})
file(MAKE_DIRECTORY ${IMAGES})
get_filename_component(images_name ${IMAGES} NAME)
string(REGEX MATCHALL "<img src=\"[^\"]*\"" sources "${body}")
foreach(src IN LISTS sources)
    string(REGEX REPLACE "^<img src=\"(.*)\"$" "\\1" src "${src}")
    if(NOT src MATCHES "^${images_name}/([A-Za-z0-9._-]+\\.png)$")
        message(FATAL_ERROR "${SOURCE}: picture '${src}' is not one of ${images_name}/NAME.png")
    endif()
    set(name ${CMAKE_MATCH_1})
    if(NOT EXISTS ${PICTURES}/${name})
        message(FATAL_ERROR "${SOURCE}: vorantis-snapshots drew no '${name}' (see ${PICTURES})")
    endif()
    file(COPY ${PICTURES}/${name} DESTINATION ${IMAGES})
endforeach()
file(WRITE ${PAGE} "${page}")

# The web page: build-web/web/ holds index.html, dtk.js (the page's script and the module's
# loader) and dtk.wasm, a static folder that lists programs in the browser with no request after
# it has loaded.
#
# dtk.js also carries dtk.wasm's bytes in base64, taken when the page is opened from the disk:
# a browser lets a page opened from a file:// address load scripts beside it but not read other
# files, so dtk.wasm itself is what a web server hands out, and the copy what a disk needs.

set(page_source ${PROJECT_SOURCE_DIR}/src/web/page)
set(page_parts ${CMAKE_BINARY_DIR}/page-parts)
set(page_out ${CMAKE_BINARY_DIR}/web)

add_executable(dtk_page src/driver/web_main.cc)
target_link_libraries(dtk_page PRIVATE dtk_driver)
set_target_properties(dtk_page PROPERTIES
  OUTPUT_NAME dtk SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${page_parts}
  LINK_DEPENDS ${page_source}/page.js)
set(exported _dtkAlloc _dtkFree _dtkList _dtkIdentify _dtkText _dtkTextSize _dtkDosText
    _dtkDosTextSize _dtkTextErrors _dtkScreenErrors
    _dtkScreenStatus _dtkFrameCount _dtkFramesCut _dtkFrame _dtkGlyph)
list(JOIN exported "," exported)
target_link_options(dtk_page PRIVATE
  -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16MB
  -sEXPORTED_FUNCTIONS=[${exported}] -sEXPORTED_RUNTIME_METHODS=[UTF8ToString]
  -sINCOMING_MODULE_JS_API=[wasmBinary,onRuntimeInitialized,print,printErr]
  --pre-js ${page_source}/page.js)

# node runs Emscripten's own tools, so the build takes no further tool to put the page together.
# emcmake names it as the emulator, with Emscripten's options after it.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 node)
else()
  find_program(node NAMES node nodejs REQUIRED)
endif()
add_custom_command(
  OUTPUT ${page_out}/index.html ${page_out}/dtk.js ${page_out}/dtk.wasm
  COMMAND ${node} ${page_source}/assemble.js ${page_parts}/dtk.js ${page_parts}/dtk.wasm
          ${page_source}/index.html ${page_out}
  DEPENDS dtk_page ${page_source}/assemble.js ${page_source}/index.html
  COMMENT "Putting the web page together in ${page_out}")
add_custom_target(web_page ALL DEPENDS ${page_out}/index.html ${page_out}/dtk.js
                  ${page_out}/dtk.wasm)

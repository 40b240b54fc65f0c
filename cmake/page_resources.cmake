# Run at build time (cmake -P): bundles the built page and the application icon into one
# GResource source file. Inputs: UI_DIST, ICON, OUT_C. The C file is rewritten only when its
# content changes, so an unchanged page does not relink the app.

if(NOT EXISTS "${UI_DIST}/index.html")
  message(FATAL_ERROR
    "The page is not built: ${UI_DIST}/index.html is missing. "
    "Run `npm ci && npm run build` in ui/ (scripts/setup.sh installs the packages).")
endif()

file(GLOB_RECURSE files RELATIVE "${UI_DIST}" "${UI_DIST}/*")
list(SORT files)
get_filename_component(out_dir "${OUT_C}" DIRECTORY)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
string(APPEND xml "  <gresource prefix=\"/com/talvena/ostrel/ui\">\n")
foreach(f IN LISTS files)
  string(REPLACE "&" "&amp;" f_xml "${f}")
  string(APPEND xml "    <file alias=\"${f_xml}\">${UI_DIST}/${f_xml}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n")
string(APPEND xml "  <gresource prefix=\"/com/talvena/ostrel/icons\">\n")
string(APPEND xml "    <file alias=\"app.svg\">${ICON}</file>\n")
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE "${out_dir}/ostrel.gresource.xml" "${xml}")

execute_process(
  COMMAND glib-compile-resources --generate-source --manual-register --c-name ostrel
          "--target=${OUT_C}.tmp" "${out_dir}/ostrel.gresource.xml"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed (${rc})")
endif()
file(COPY_FILE "${OUT_C}.tmp" "${OUT_C}" ONLY_IF_DIFFERENT)

# Embeds files into a target with GLib's GResource compiler.
#
# olto_add_resource_bundle(<target> C_NAME <name> PREFIX <prefix> FILES <alias>=<path> ...)
# generates a C source with <name>_register_resource() and adds it to <target>. Resources are
# registered by hand (--manual-register) so that static linking cannot drop them.
function(olto_add_resource_bundle target)
  cmake_parse_arguments(ARG "" "C_NAME;PREFIX" "FILES" ${ARGN})
  # Named after the target too: several targets of one folder may use the same C name.
  set(xml "${CMAKE_CURRENT_BINARY_DIR}/${target}.${ARG_C_NAME}.gresource.xml")
  set(src "${CMAKE_CURRENT_BINARY_DIR}/${target}.${ARG_C_NAME}.gresource.c")
  set(body "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"${ARG_PREFIX}\">\n")
  set(deps "")
  foreach(entry IN LISTS ARG_FILES)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} alias)
    math(EXPR rest "${eq} + 1")
    string(SUBSTRING "${entry}" ${rest} -1 path)
    string(APPEND body "    <file alias=\"${alias}\">${path}</file>\n")
    list(APPEND deps "${path}")
  endforeach()
  string(APPEND body "  </gresource>\n</gresources>\n")
  file(CONFIGURE OUTPUT "${xml}" CONTENT "${body}" @ONLY)
  add_custom_command(
    OUTPUT "${src}"
    COMMAND ${GLIB_COMPILE_RESOURCES} --target=${src} --generate-source
            --c-name ${ARG_C_NAME} --manual-register "${xml}"
    DEPENDS "${xml}" ${deps}
    VERBATIM)
  target_sources(${target} PRIVATE "${src}")
endfunction()

# fq_embed_assets(<name> <dist dir> <function>): packs every file of the dist
# folder into the executable; <name>_SOURCES lists the generated sources that
# define `const fq::EmbeddedAssets& fq::<function>()`.
function(fq_embed_assets name dist function)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${dist}/*")
  set(out "${CMAKE_BINARY_DIR}/generated/${name}")
  add_custom_command(
    OUTPUT "${out}.cpp" "${out}.S" "${out}.bin"
    COMMAND fq-pack-assets "${dist}" "${out}.bin" "${out}.cpp" "${out}.S" "${function}"
    DEPENDS fq-pack-assets ${files} "${dist}/index.html"
    COMMENT "Packing the interface in ${dist}"
    VERBATIM)
  set_source_files_properties("${out}.S" PROPERTIES OBJECT_DEPENDS "${out}.bin")
  set(${name}_SOURCES "${out}.cpp" "${out}.S" PARENT_SCOPE)
endfunction()

# fq_embed_png(<name> <png> <function>): a 32-bit RGBA copy of a PNG as
# `std::span<const unsigned char> fq::<function>()`.
function(fq_embed_png name png function)
  set(out "${CMAKE_BINARY_DIR}/generated/${name}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND fq-png-rgba "${png}" "${out}" "${function}"
    DEPENDS fq-png-rgba "${png}"
    VERBATIM)
  set(${name}_SOURCES "${out}" PARENT_SCOPE)
endfunction()

# fq_embed_built_assets(<name> <dist dir> <stamp> <function>): as fq_embed_assets
# for a folder that a build step writes; it is packed again whenever <stamp>,
# the output of that step, changes (the folder need not exist at configure time).
function(fq_embed_built_assets name dist stamp function)
  set(out "${CMAKE_BINARY_DIR}/generated/${name}")
  add_custom_command(
    OUTPUT "${out}.cpp" "${out}.S" "${out}.bin"
    COMMAND fq-pack-assets "${dist}" "${out}.bin" "${out}.cpp" "${out}.S" "${function}"
    DEPENDS fq-pack-assets "${stamp}"
    COMMENT "Packing the interface in ${dist}"
    VERBATIM)
  set_source_files_properties("${out}.S" PROPERTIES OBJECT_DEPENDS "${out}.bin")
  set(${name}_SOURCES "${out}.cpp" "${out}.S" PARENT_SCOPE)
endfunction()

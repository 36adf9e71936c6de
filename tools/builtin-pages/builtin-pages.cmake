# The generator of the program's own pages: its page functions write the dialog pages with the page
# writer, and it embeds the files of an optional folder unchanged; the one C++ source it writes is
# compiled into corvane_core. It runs once per build, when the generator or an embedded file changed.
add_executable(corvane-builtin-pages ${CMAKE_CURRENT_LIST_DIR}/main.cpp ${CMAKE_CURRENT_LIST_DIR}/pages.cpp)
target_compile_options(corvane-builtin-pages PRIVATE ${CORVANE_WARNINGS})
target_link_libraries(corvane-builtin-pages PRIVATE corvane_teqwriter)

# Folders whose files are embedded as they stand (relative names kept), set by the projects that
# bring their own pages.
set(CORVANE_BUILTIN_FOLDERS "" CACHE INTERNAL "Folders embedded by the built-in pages generator")
set(CORVANE_BUILTIN_PAGES_SOURCE ${CMAKE_BINARY_DIR}/generated/builtin_pages.cpp)
set(CORVANE_BUILTIN_FOLDER_FILES "")
foreach(folder ${CORVANE_BUILTIN_FOLDERS})
  file(GLOB_RECURSE folder_files CONFIGURE_DEPENDS ${folder}/*)
  list(APPEND CORVANE_BUILTIN_FOLDER_FILES ${folder_files})
endforeach()
add_custom_command(
  OUTPUT ${CORVANE_BUILTIN_PAGES_SOURCE}
  COMMAND corvane-builtin-pages ${CORVANE_BUILTIN_PAGES_SOURCE} ${CORVANE_BUILTIN_FOLDERS}
  DEPENDS corvane-builtin-pages ${CORVANE_BUILTIN_FOLDER_FILES}
  COMMENT "Writing the built-in pages"
  VERBATIM)

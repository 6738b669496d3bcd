# zhq_version_note(target MAJOR MINOR PATCH BUILD DESCRIPTION): puts an ELF note
# "Corvalis" into the target's file: type 1 holds the four version numbers
# (32-bit each), type 2 the file's description. Kestrim reads both back.
set(ZHQ_VERSION_NOTE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/versionnote.c.in)
function(zhq_version_note target major minor patch build description)
  set(ZHQ_NOTE_MAJOR ${major})
  set(ZHQ_NOTE_MINOR ${minor})
  set(ZHQ_NOTE_PATCH ${patch})
  set(ZHQ_NOTE_BUILD ${build})
  set(ZHQ_NOTE_DESCRIPTION "${description}")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_versionnote.c)
  configure_file(${ZHQ_VERSION_NOTE_TEMPLATE} ${source} @ONLY)
  target_sources(${target} PRIVATE ${source})
endfunction()

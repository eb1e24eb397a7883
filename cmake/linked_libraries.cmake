# Run after a link (cmake -DMAP=... -DOUTPUT=... -P linked_libraries.cmake):
# reads the linker's map file and writes the static libraries the binary took
# code from, one absolute path a line. The release's licence check reads this
# record, so what it covers is what the link used, not a list kept by hand.
file(STRINGS "${MAP}" lines)
set(libraries "")
foreach(line IN LISTS lines)
  # The map opens with the archive members the link pulled in; the sections
  # after it do not name them.
  if(line MATCHES "^(Discarded input sections|Allocating common symbols|Memory Configuration)")
    break()
  endif()
  if(line MATCHES "^([^ \t(][^(]*\\.a)\\(")
    file(REAL_PATH "${CMAKE_MATCH_1}" library)
    list(APPEND libraries "${library}")
  endif()
endforeach()
list(REMOVE_DUPLICATES libraries)
list(SORT libraries)
list(JOIN libraries "\n" text)
file(WRITE "${OUTPUT}.tmp" "${text}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

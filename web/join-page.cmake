# Writes the page as the app loads it: the scripts of web/ joined into one
# script, page.js, those marked data-later into later.js, and the style
# sheets into one style sheet, page.css, each in the order web/index.html
# loads them, and an index.html that loads these where it loaded the first
# of the files they join. The libraries in vendor/ stay files of their own.
#
# A web view fetches each file through its network process and lays the
# page out once per style sheet that arrives; one file of each kind lets the
# window open sooner, while web/ keeps one file per feature.
#
#   cmake -DSOURCE=<web/ folder> -DOUT=<page folder> -P join-page.cmake
foreach(required SOURCE OUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "join-page.cmake needs -D${required}=…")
  endif()
endforeach()

file(READ "${SOURCE}/index.html" html)

# `pattern` finds one kind of tag, its first group being the file's address.
# Every tag of that kind for a file outside vendor/ is taken out of `html`,
# the first replaced by `replacement`; the files' texts, each after a line
# naming it, are joined into `out_file`.
function(join_tags pattern replacement out_file)
  string(REGEX MATCHALL "${pattern}" tags "${html}")
  set(joined "")
  set(first TRUE)
  foreach(tag IN LISTS tags)
    string(REGEX REPLACE "${pattern}" "\\1" name "${tag}")
    if(name MATCHES "^vendor/")
      continue()
    endif()
    if(NOT EXISTS "${SOURCE}/${name}")
      message(FATAL_ERROR "index.html loads ${name}, which is not in ${SOURCE}")
    endif()
    file(READ "${SOURCE}/${name}" text)
    # The separator ends a script whose last statement lacks its semicolon.
    string(APPEND joined "/* ${name} */\n${text}\n")
    if(out_file MATCHES "\\.js$")
      string(APPEND joined ";\n")
    endif()
    if(first)
      string(REPLACE "${tag}" "${replacement}" html "${html}")
      set(first FALSE)
    else()
      string(REPLACE "${tag}" "" html "${html}")
    endif()
  endforeach()
  if(first)
    message(FATAL_ERROR "index.html loads no file for ${out_file}")
  endif()
  file(WRITE "${OUT}/${out_file}.new" "${joined}")
  file(RENAME "${OUT}/${out_file}.new" "${OUT}/${out_file}")
  set(html "${html}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${OUT}")
join_tags("<script defer src=\"([^\"]+)\"></script>\n" "<script defer src=\"page.js\"></script>\n" page.js)
# The scripts marked data-later go into later.js, which the page only
# fetches ahead; main.js runs it once the document is shown.
join_tags("<script defer data-later src=\"([^\"]+)\"></script>\n"
          "<link rel=\"preload\" as=\"script\" data-later href=\"later.js\">\n" later.js)
join_tags("<link rel=\"stylesheet\" href=\"([^\"]+)\">\n" "<link rel=\"stylesheet\" href=\"page.css\">\n" page.css)
file(WRITE "${OUT}/index.html.new" "${html}")
file(RENAME "${OUT}/index.html.new" "${OUT}/index.html")

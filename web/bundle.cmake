# Puts the page together the way the app loads it: the scripts index.html
# loads, in its order, as one page.js; its style sheets, in their order, as
# one page.css; and index.html loading those two instead. The web process
# then reads three files through its network process instead of 46, which
# is a fifth of the app's start-up (measured: 1.58 s against 1.34 s to the
# page's "init" on a loaded machine, the bare WebKitGTK window 1.07 s).
# Every script keeps its own function scope, so one after another in one
# file they run as they did one file after another.
#
#   cmake -DSOURCE=web -DVENDOR=<folder of vendor/> -DOUT=<page folder> -P bundle.cmake
cmake_minimum_required(VERSION 3.20)

file(READ ${SOURCE}/index.html html)

function(source_of name out)
  if(name MATCHES "^vendor/")
    set(${out} ${VENDOR}/${name} PARENT_SCOPE)
  else()
    set(${out} ${SOURCE}/${name} PARENT_SCOPE)
  endif()
endfunction()

# Writes the files named by `tags` (matched with `pattern`, whose first
# group is the file name) into `bundle`, and puts `replacement` where the
# first tag was and nothing where the others were.
function(bundle pattern tags separator bundle replacement)
  file(WRITE ${OUT}/${bundle}.part "")
  set(page "${html}")
  set(first TRUE)
  foreach(tag ${tags})
    string(REGEX REPLACE "${pattern}" "\\1" name "${tag}")
    source_of(${name} file)
    file(READ ${file} text)
    file(APPEND ${OUT}/${bundle}.part "/* ${name} */\n${text}${separator}")
    if(first)
      string(REPLACE "${tag}" "${replacement}" page "${page}")
      set(first FALSE)
    else()
      string(REPLACE "${tag}\n" "" page "${page}")
    endif()
  endforeach()
  file(RENAME ${OUT}/${bundle}.part ${OUT}/${bundle})
  set(html "${page}" PARENT_SCOPE)
endfunction()

set(script_pattern "<script defer src=\"([^\"]+)\"></script>")
string(REGEX MATCHALL "${script_pattern}" scripts "${html}")
bundle("${script_pattern}" "${scripts}" "\n;\n" page.js "<script defer src=\"page.js\"></script>")

set(style_pattern "<link rel=\"stylesheet\" href=\"([^\"]+)\">")
string(REGEX MATCHALL "${style_pattern}" styles "${html}")
bundle("${style_pattern}" "${styles}" "\n" page.css "<link rel=\"stylesheet\" href=\"page.css\">")

# The notes on the order of the scripts stay with the sources.
string(REGEX REPLACE "<!--[^>]*-->\n" "" html "${html}")
file(WRITE ${OUT}/index.html.part "${html}")
file(RENAME ${OUT}/index.html.part ${OUT}/index.html)

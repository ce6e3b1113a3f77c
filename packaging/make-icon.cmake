# Draws Ornu's icon: a monitor showing a landscape in the EGA colours, 16x16 pixels, as an
# SVG whose pixels stay square at any size. Run as `cmake -DOUT=ornu.svg -P make-icon.cmake`;
# the build runs it, so the icon needs nothing beyond CMake.

# One letter a pixel; '.' is transparent.
set(rows
  "................"
  ".kkkkkkkkkkkkkk."
  ".kwwwwwwwwwwwwk."
  ".kwbbbbbbbbbbwk."
  ".kwbbbbbbbyybwk."
  ".kwbbbbbbbyybwk."
  ".kwbbbbbbbbbbwk."
  ".kwbbgbbbbbbbwk."
  ".kwbgggbbbgbbwk."
  ".kwgggggbgggbwk."
  ".kwGGGGGGGGGGwk."
  ".kwwwwwwwwwwrwk."
  ".kkkkkkkkkkkkkk."
  "......kwwk......"
  "....kkwwwwkk...."
  "....kkkkkkkk....")
set(colour_k "#555555")  # dark grey
set(colour_w "#AAAAAA")  # light grey
set(colour_b "#5555FF")  # light blue
set(colour_y "#FFFF55")  # yellow
set(colour_g "#55FF55")  # light green
set(colour_G "#00AA00")  # green
set(colour_r "#FF5555")  # light red

if(NOT OUT)
  message(FATAL_ERROR "usage: cmake -DOUT=FILE.svg -P make-icon.cmake")
endif()
set(svg "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\" width=\"256\" height=\"256\" shape-rendering=\"crispEdges\">\n")
set(y 0)
foreach(row IN LISTS rows)
  # Runs of one colour along the row, each one rectangle.
  string(LENGTH "${row}" width)
  set(x 0)
  while(x LESS width)
    string(SUBSTRING "${row}" ${x} 1 letter)
    set(end ${x})
    set(same ${letter})
    while(end LESS width AND same STREQUAL letter)
      math(EXPR end "${end} + 1")
      if(end LESS width)
        string(SUBSTRING "${row}" ${end} 1 same)
      endif()
    endwhile()
    if(NOT letter STREQUAL ".")
      math(EXPR run "${end} - ${x}")
      string(APPEND svg "<rect x=\"${x}\" y=\"${y}\" width=\"${run}\" height=\"1\" fill=\"${colour_${letter}}\"/>\n")
    endif()
    set(x ${end})
  endwhile()
  math(EXPR y "${y} + 1")
endforeach()
string(APPEND svg "</svg>\n")
file(WRITE "${OUT}" "${svg}")

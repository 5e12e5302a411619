cmake_minimum_required(VERSION 3.25)
# Installs the build in BUILD_DIR into a fresh PREFIX and checks that the program, the console
# tool, the desktop entry and the icons land where a Linux desktop finds them; with PYTHON and
# PYTHON_DIR, that the Python package lands in the prefix's Python path and imports from there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected bin/sentoria bin/sentoria-cli share/applications/sentoria.desktop
  share/icons/hicolor/scalable/apps/sentoria.svg)
foreach(size 16 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/sentoria.png)
endforeach()
foreach(file ${expected})
  if(NOT EXISTS ${PREFIX}/${file})
    message(SEND_ERROR "not installed: ${file}")
  endif()
endforeach()
foreach(program bin/sentoria bin/sentoria-cli)
  execute_process(COMMAND test -x ${PREFIX}/${program} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(SEND_ERROR "not executable: ${program}")
  endif()
endforeach()

file(STRINGS ${PREFIX}/share/applications/sentoria.desktop entry)
foreach(line "[Desktop Entry]" "Type=Application" "Exec=sentoria" "Icon=sentoria")
  if(NOT line IN_LIST entry)
    message(SEND_ERROR "the desktop entry lacks the line ${line}")
  endif()
endforeach()

# One main category of the desktop menu, so that menus list the program in one place.
set(main_categories AudioVideo Audio Video Development Education Game Graphics Network Office
  Science Settings System Utility)
list(FILTER entry INCLUDE REGEX "^Categories=")
string(REGEX REPLACE "^Categories=" "" categories "${entry}")
set(main_count 0)
foreach(category IN LISTS categories)
  if(category IN_LIST main_categories)
    math(EXPR main_count "${main_count} + 1")
  endif()
endforeach()
if(NOT main_count EQUAL 1)
  message(SEND_ERROR "the desktop entry names ${main_count} main categories: ${categories}")
endif()

# The installed console tool runs from its new place.
execute_process(COMMAND ${PREFIX}/bin/sentoria-cli selfcheck --summary
  RESULT_VARIABLE result OUTPUT_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "[+]")
  message(SEND_ERROR "the installed sentoria-cli did not run: ${result} ${output}")
endif()
if(PYTHON)
  # The package: its compiled part and the pure Python beside it.
  set(package ${PREFIX}/${PYTHON_DIR}/sentoria)
  file(GLOB core ${package}/_core*.so)
  if(NOT core)
    message(SEND_ERROR "not installed: the compiled part of the Python package in ${package}")
  endif()
  foreach(file __init__.py frames.py study/__init__.py study/__main__.py)
    if(NOT EXISTS ${package}/${file})
      message(SEND_ERROR "not installed: ${package}/${file}")
    endif()
  endforeach()
  # Imported from there alone (not the build tree), it forecasts and finds its study layer.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PREFIX}/${PYTHON_DIR} PYTHONNOUSERSITE=1
    ${PYTHON} -c "import sentoria, sentoria.study; d = sentoria.Database(threads=1); d.add('abc+'); print(sentoria.__file__, sentoria.study.__file__, d.forecast('ab'))"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  string(FIND "${output}" "${package}/__init__.py ${package}/study/__init__.py" place)
  if(NOT result EQUAL 0 OR NOT place EQUAL 0 OR NOT output MATCHES "\\('c', 99, ")
    message(SEND_ERROR "the installed Python package did not run: ${result} ${output} ${error}")
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX})

# rebuild_check.cmake -- builds the show's pictures, clips, scenes, movies and archive a second time from the same
# sources and fails unless every file has the same bytes as the build's own.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/art ${WORK}/data)

function(run)
    execute_process(COMMAND ${ARGV} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed (${status}): ${ARGV}")
    endif()
endfunction()

function(same a b)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE different)
    if(different)
        message(FATAL_ERROR "${a} and ${b} differ")
    endif()
endfunction()

run(${QUAVER} art ${WORK}/art)
file(GLOB_RECURSE pictures LIST_DIRECTORIES false RELATIVE ${WORK}/art ${WORK}/art/*)
foreach(picture ${pictures})
    same(${ART}/${picture} ${WORK}/art/${picture})
endforeach()

foreach(clip ripple radar)
    run(${QUAVER} dv encode ${WORK}/art/${clip} -o ${WORK}/art/${clip}.dv)
    same(${DATA}/${clip}.dv ${WORK}/art/${clip}.dv)
endforeach()

foreach(scene crystal hall)
    run(${QUAVER} k3d build ${SOURCE}/scenes/${scene}.json -o ${WORK}/data/${scene}.k3d)
    same(${DATA}/${scene}.k3d ${WORK}/data/${scene}.k3d)
endforeach()

foreach(movie loading scene1 scene2 scene3)
    file(COPY ${SOURCE}/movies/${movie}.json DESTINATION ${WORK}/art)
    run(${QUAVER} dzn build ${WORK}/art/${movie}.json -o ${WORK}/data/${movie}.dzn)
    same(${DATA}/${movie}.dzn ${WORK}/data/${movie}.dzn)
endforeach()

run(${QUAVER} menu ${WORK}/data/menu)
foreach(picture main_nav.tga nav_1.tga nav_2.tga)
    same(${DATA}/menu/${picture} ${WORK}/data/menu/${picture})
endforeach()

# Packing the build's data gives the build's archive, also when the files were written again later.
run(${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${DATE} ${QUAVER} pack --root ${DATA} ${WORK}/first.rar ${MEMBERS})
same(${RAR} ${WORK}/first.rar)
file(MAKE_DIRECTORY ${WORK}/later)
file(COPY ${DATA}/ DESTINATION ${WORK}/later)
file(GLOB_RECURSE copies ${WORK}/later/*)
file(TOUCH_NOCREATE ${copies})
string(REPLACE ${DATA} ${WORK}/later later_members "${MEMBERS}")
run(${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${DATE} ${QUAVER} pack --root ${WORK}/later ${WORK}/second.rar ${later_members})
same(${RAR} ${WORK}/second.rar)
file(REMOVE_RECURSE ${WORK})

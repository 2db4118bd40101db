# Each folder of src/ is a room: a static library whose headers are included as
# "<room>/Header.h". The include root a room publishes holds that room alone (a link to its
# folder), so a file reaches only the headers of the rooms its library links: an include that
# runs against the arrows of HACKING.md fails to compile instead of waiting for a review.
function(tallowick_room target room)
    set(root "${CMAKE_BINARY_DIR}/rooms/${room}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${room}" SYMBOLIC)
    target_include_directories(${target} PUBLIC "${root}")
    target_link_libraries(${target} PUBLIC tallowick_options)
endfunction()

# What `make install` puts under the prefix: the programs in bin, the
# calculator libraries in lib/ledgerly (where calchost looks for them beside
# its bin), the bundled samples in share/ledgerly/samples and the man pages
# in share/man/man1.
foreach(program ledgerly calchost valuation tradelog)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
foreach(library amortize lumpsum oncost onprice)
  if(TARGET ${library})
    install(TARGETS ${library} LIBRARY DESTINATION lib/ledgerly)
  endif()
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/samples/FUND.DBF ${CMAKE_SOURCE_DIR}/samples/LINEITEM.DBF
        DESTINATION share/ledgerly/samples)
install(FILES ${CMAKE_SOURCE_DIR}/man/ledgerly.1 ${CMAKE_SOURCE_DIR}/man/valuation.1
              ${CMAKE_SOURCE_DIR}/man/tradelog.1 ${CMAKE_SOURCE_DIR}/man/calchost.1
        DESTINATION share/man/man1)

# One line per fuzz target; its seeds are in corpus/NAME/.
mirabel_add_fuzzer(message_framing SOURCES ${CMAKE_CURRENT_LIST_DIR}/MessageFramingFuzzer.cpp LIBS qn_messaging)
mirabel_add_fuzzer(tar_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/TarParserFuzzer.cpp LIBS qn_libevent)
mirabel_add_fuzzer(http_head SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpHeadFuzzer.cpp LIBS qn_libevent)
mirabel_add_fuzzer(url_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/UrlParserFuzzer.cpp LIBS qn_libevent)
mirabel_add_fuzzer(peer_paths SOURCES ${CMAKE_CURRENT_LIST_DIR}/PeerPathsFuzzer.cpp LIBS qn_platform qn_base)
mirabel_add_fuzzer(push_meta SOURCES ${CMAKE_CURRENT_LIST_DIR}/PushMetaFuzzer.cpp LIBS qn_sync_task)
mirabel_add_fuzzer(dht_message SOURCES ${CMAKE_CURRENT_LIST_DIR}/DhtMessageFuzzer.cpp LIBS qn_dht)
mirabel_add_fuzzer(backup_root SOURCES ${CMAKE_CURRENT_LIST_DIR}/BackupRootFuzzer.cpp LIBS qn_outer_worker)

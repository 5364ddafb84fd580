# The mail commands, run as a user runs them (under Wine when cross-built):
# decode against Python's email package on the samples and a generated
# corpus, and on hostile messages.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
if(CMAKE_CROSSCOMPILING)
  set(MAIL_CORPUS_SIZE 100)  # Wine is slower
else()
  set(MAIL_CORPUS_SIZE 300)
endif()
add_test(NAME mail_decode_python
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/mail/check_decode.py
    ${PROJECT_SOURCE_DIR}/samples ${CMAKE_BINARY_DIR}/mail-checks/decode ${MAIL_CORPUS_SIZE}
    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tegamix_cli>)
add_test(NAME mail_decode_hostile
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/mail/check_hostile.py
    ${CMAKE_BINARY_DIR}/mail-checks/hostile ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tegamix_cli>)
# Real mail written by other people's software against Python's email: the
# corpus beside the project (never copied into it), with the differences
# that remain listed, each with its reason. Under Wine, the Japanese
# messages in code page 932, the Windows default.
if(CMAKE_CROSSCOMPILING)
  set(MAIL_REALMAIL_OPTIONS --sjis --japanese)
else()
  set(MAIL_REALMAIL_OPTIONS)
endif()
add_test(NAME mail_decode_realmail
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/mail/check_realmail.py
    ${MAIL_REALMAIL_OPTIONS} ${PROJECT_SOURCE_DIR}/../shared/realmail
    ${CMAKE_BINARY_DIR}/mail-checks/realmail ${PROJECT_SOURCE_DIR}/tests/mail/realmail_differences.txt
    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tegamix_cli>)
set_tests_properties(mail_decode_realmail PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
# Small messages for each way real mail is easy to get wrong.
add_test(NAME mail_decode_faults
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/mail/check_decode_faults.py
    ${CMAKE_BINARY_DIR}/mail-checks/faults ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tegamix_cli>)
add_test(NAME samples_regenerate
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/samples/make_samples.py --check)
# send and fetch through real servers on loopback (aiosmtpd and Dovecot),
# which the test starts and stops; skipped without them or without root.
add_test(NAME mail_servers
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/mail/check_servers.py
    ${CMAKE_BINARY_DIR}/mail-checks/servers ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tegamix_cli>)
set_tests_properties(mail_servers PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
# send's composition read back by Python's email from what aiosmtpd stored:
# display names, Cc, Bcc, Reply-To, UTF-8 when ISO-2022-JP cannot carry the
# text, long lines, Shift_JIS bodies, media types; skipped without aiosmtpd.
add_test(NAME mail_compose
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/mail/check_compose.py
    ${CMAKE_BINARY_DIR}/mail-checks/compose ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tegamix_cli>)
set_tests_properties(mail_compose PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
# send and fetch against scripted servers that refuse, fail, talk nonsense
# or close mid-reply.
add_test(NAME mail_bad_servers
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/mail/check_bad_servers.py
    ${CMAKE_BINARY_DIR}/mail-checks/bad_servers ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tegamix_cli>)

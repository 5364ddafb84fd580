# The mail commands, run as a user runs them (under Wine when cross-built):
# decode against Python's email package on the samples and a generated
# corpus, and on hostile messages.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
if(CMAKE_CROSSCOMPILING)
  set(MAIL_CORPUS_SIZE 100)  # Wine is slower
else()
  set(MAIL_CORPUS_SIZE 300)
endif()
# One check script run on the command as built: NAME, the script in
# tests/mail, its work folder under mail-checks, then test properties.
function(add_mail_check name script work)
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/mail/${script}
      ${CMAKE_BINARY_DIR}/mail-checks/${work} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tegamix_cli>)
  if(ARGN)
    set_tests_properties(${name} PROPERTIES ${ARGN})
  endif()
endfunction()
add_test(NAME mail_decode_python
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/mail/check_decode.py
    ${PROJECT_SOURCE_DIR}/samples ${CMAKE_BINARY_DIR}/mail-checks/decode ${MAIL_CORPUS_SIZE}
    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tegamix_cli>)
add_mail_check(mail_decode_hostile check_hostile.py hostile)
# Real mail written by other people's software against Python's email: the
# corpus beside the project (never copied into it), with the differences
# that remain listed, each with its reason. Under Wine, the whole corpus in
# UTF-8 with the differences of Windows's converters listed apart, and the
# Japanese messages in code page 932, the Windows default.
function(add_realmail_check name work)
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/mail/check_realmail.py
      ${ARGN} ${PROJECT_SOURCE_DIR}/../shared/realmail
      ${CMAKE_BINARY_DIR}/mail-checks/${work} ${PROJECT_SOURCE_DIR}/tests/mail/realmail_differences.txt
      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tegamix_cli>)
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endfunction()
if(CMAKE_CROSSCOMPILING)
  add_realmail_check(mail_decode_realmail realmail
    --also=${PROJECT_SOURCE_DIR}/tests/mail/realmail_differences_windows.txt)
  add_realmail_check(mail_decode_realmail_sjis realmail_sjis --sjis --japanese)
else()
  add_realmail_check(mail_decode_realmail realmail)
endif()
# Text parts and a header field too large to hold, generated at run time:
# shown within a bounded memory. 80 MiB by default, 1 GiB in the slow run.
foreach(size 80 1024)
  add_test(NAME mail_decode_memory_${size}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/mail/check_decode_memory.py ${size}
      ${CMAKE_BINARY_DIR}/mail-checks/decode_memory_${size} ${CMAKE_CROSSCOMPILING_EMULATOR}
      $<TARGET_FILE:tegamix_cli>)
endforeach()
set_tests_properties(mail_decode_memory_1024 PROPERTIES LABELS slow TIMEOUT 900)
# Small messages for each way real mail is easy to get wrong.
add_mail_check(mail_decode_faults check_decode_faults.py faults)
# The phone pictogram table, made again from Unicode's EmojiSources.txt
# (Debian's unicode-data) and compared; skipped without the file.
add_test(NAME carrier_emoji_table
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/emoji/gen_carrier_emoji.py --check)
set_tests_properties(carrier_emoji_table PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME samples_regenerate
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/samples/make_samples.py --check)
# send and fetch through real servers on loopback (aiosmtpd and Dovecot),
# which the test starts and stops; skipped without them or without root.
add_mail_check(mail_servers check_servers.py servers SKIP_RETURN_CODE 77 TIMEOUT 600)
# send's composition read back by Python's email from what aiosmtpd stored:
# display names, Cc, Bcc, Reply-To, UTF-8 when ISO-2022-JP cannot carry the
# text, long lines, Shift_JIS bodies, media types; skipped without aiosmtpd.
add_mail_check(mail_compose check_compose.py compose SKIP_RETURN_CODE 77 TIMEOUT 300)
# send and fetch against scripted servers that refuse, fail, talk nonsense
# or close mid-reply.
add_mail_check(mail_bad_servers check_bad_servers.py bad_servers)
# fetch against scripted POP3 servers for each way mail could be lost,
# altered or doubled; the symlink race of decode --save-dir; and fetch
# killed at random moments against Dovecot (TEGAMIX_KILL_TRIALS trials,
# 40 by default), each run again to the end.
add_mail_check(mail_fetch_faults check_fetch_faults.py fetch_faults TIMEOUT 600)
add_mail_check(mail_save_race check_save_race.py save_race SKIP_RETURN_CODE 77 TIMEOUT 600)
add_mail_check(mail_fetch_kill check_fetch_kill.py fetch_kill SKIP_RETURN_CODE 77 TIMEOUT 1200)
# fetch --imap and folders against Dovecot's IMAP server on loopback, which
# the test starts and stops; skipped without it or without root.
add_mail_check(mail_imap check_imap.py imap SKIP_RETURN_CODE 77 TIMEOUT 300)
# fetch --imap against scripted servers that turn hostile when the messages
# are asked for: each run ends (exit 6) and leaves nothing in the Maildir.
add_mail_check(mail_imap_hostile check_imap_hostile.py imap_hostile TIMEOUT 300)
# send and fetch as with a mail provider: STARTTLS and TLS, AUTH, POP3 with
# STLS, certificates that do not verify, IPv6, the password's sources and the
# accounts file, against aiosmtpd and Dovecot on loopback; skipped without
# them or without root.
add_mail_check(mail_providers check_providers.py providers SKIP_RETURN_CODE 77 TIMEOUT 600)
# Pinned certificates against Dovecot and an SMTP server with self-signed
# certificates: the pinned one accepted, another refused before any credential.
add_mail_check(mail_pinning check_pinning.py pinning SKIP_RETURN_CODE 77 TIMEOUT 300)
# send with a mailto: URL, read back by Python's email from what aiosmtpd
# stored; skipped without aiosmtpd.
add_mail_check(mail_mailto check_mailto.py mailto SKIP_RETURN_CODE 77 TIMEOUT 120)
# fetch into an mbox (read back by Python's mailbox.mbox) and through a
# command, against Dovecot; skipped without it or without root.
add_mail_check(mail_delivery check_delivery.py delivery SKIP_RETURN_CODE 77 TIMEOUT 300)
# fetch --watch against Dovecot: new mail fetched at the next round, a
# server that goes and comes back, IDLE on one folder and on two, SIGTERM
# mid-delivery; skipped without it.
add_mail_check(mail_watch check_watch.py watch SKIP_RETURN_CODE 77 TIMEOUT 300)
if(WIN32)
  # Under Wine each watch is ended by Ctrl-C, pressed by a helper.
  set_tests_properties(mail_watch PROPERTIES
    ENVIRONMENT "TEGAMIX_CTRL_C=$<TARGET_FILE:console_ctrl_c>")
endif()
# fetch --imap with several folders (--folder twice, --all-folders), each into
# its own Maildir++ subfolder, against Dovecot; skipped without it.
add_mail_check(mail_folders check_folders.py folders SKIP_RETURN_CODE 77 TIMEOUT 300)
# Prepared messages through send --message and tegamix sendmail against
# aiosmtpd (STARTTLS with AUTH, and a server without 8BITMIME), and mutt and
# git send-email calling tegamix sendmail; skipped without aiosmtpd.
add_mail_check(mail_sendmail check_sendmail.py sendmail SKIP_RETURN_CODE 77 TIMEOUT 300)

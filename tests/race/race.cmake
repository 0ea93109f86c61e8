# Race checks: the multi-threaded tests under valgrind's drd, label "race".
# The plain test presets leave the label out (drd is slow); .ci/run runs it
# with "ctest --test-dir build/default -L race". drd.supp says why each
# suppressed report is not a race to fix here.
#   --report-signal-unlocked=no: a condition variable signalled without its
#   mutex held is correct C++ (the tests' waits re-check their predicate).
set(QZ_DRD ${QZ_VALGRIND} --tool=drd --error-exitcode=1 --report-signal-unlocked=no --read-inline-info=yes
  --suppressions=${CMAKE_CURRENT_SOURCE_DIR}/race/drd.supp)

function(qz_race_test name target)
  add_test(NAME race.${name} COMMAND ${QZ_DRD} $<TARGET_FILE:${target}> ${ARGN})
  set_tests_properties(race.${name} PROPERTIES LABELS race TIMEOUT 600)
endfunction()

# Two threads on one channel, callbacks, a close while a thread waits, 63
# channels, the API lock held across a reply.
qz_race_test(command_channels serial_qzZibCmdChannel_test)
set_tests_properties(race.command_channels PROPERTIES RESOURCE_LOCK engine_port)
# Status delivery by callback and queue on up to 63 channels.
qz_race_test(status_delivery client_qzZibAsyncTask_test)
# Closes while a receive waits or a callback runs.
qz_race_test(status_close client_qzZibAsyncChannel_test)
# Two closes of one handle, a close racing the unload's close-all, closes
# while other channels connect, read or call back, a close from the send task,
# a late close of a handle whose slot an open takes again.
qz_race_test(closes client_qzZibClose_test)
# The platform's threads, events and socket events.
qz_race_test(threads_events client_pl_thread_event_test)
qz_race_test(socket_events client_pl_sockevent_test)
# Two pre-filter handlings that overlap on the one saved command.
qz_race_test(prefilter_overlap client_qzPreFilter_test --gtest_filter=PreFilter.Overlapping*)
# The pre-filter's waits beside replies the application left pending, and a
# channel that fails every exchange after one failed.
qz_race_test(reply_receivers client_qzPreFilter_test --gtest_filter=PreFilter.ApplicationReplies*)
qz_race_test(out_of_step client_qzZibSyncTask_test)
# A getter whose API-lock wait timed out beside an engine query in progress.
qz_race_test(engine_queries serial_qzEngineInfo_test --gtest_filter=EngineInfo.GetterWithoutTheApiLock*)
set_tests_properties(race.engine_queries PROPERTIES RESOURCE_LOCK engine_port)

# talvern-screens --describe on the real binary: the role selection and login
# screens show their texts; an unknown screen exits 1 with the known ones.
# talvern-screens --describe SCREEN into rc, out and err.
macro(describe screen)
  execute_process(COMMAND ${BIN} --describe ${screen} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
endmacro()
describe(login)
if(NOT rc EQUAL 0 OR NOT out MATCHES "ログインID" OR NOT out MATCHES "#login_button: ログイン")
  message(FATAL_ERROR "--describe login: exit ${rc}\n${out}\n${err}")
endif()
describe(role_select)
if(NOT rc EQUAL 0 OR NOT out MATCHES "担当者" OR NOT out MATCHES "決裁者" OR NOT out MATCHES "監査")
  message(FATAL_ERROR "--describe role_select: exit ${rc}\n${out}\n${err}")
endif()
describe(admin)
if(NOT rc EQUAL 0 OR NOT out MATCHES "tabs \\[\\*ユーザー管理 \\| 部署管理 \\| 承認経路設定 \\| 認証監査ログ\\]"
   OR NOT out MATCHES "#admin_home: ← ホームに戻る")
  message(FATAL_ERROR "--describe admin: exit ${rc}\n${out}\n${err}")
endif()
# The change a signed-in user asks for (current password, cancel), and the
# one a login demands (neither).
describe(password_change)
if(NOT rc EQUAL 0 OR NOT out MATCHES "#current_password" OR NOT out MATCHES "#cancel_password: キャンセル")
  message(FATAL_ERROR "--describe password_change: exit ${rc}\n${out}\n${err}")
endif()
describe(password_change_forced)
if(NOT rc EQUAL 0 OR out MATCHES "#current_password" OR out MATCHES "#cancel_password")
  message(FATAL_ERROR "--describe password_change_forced: exit ${rc}\n${out}\n${err}")
endif()
# A database a capture run left named in the environment is neither used nor
# replaced: the auditor's screens seed their demo database afresh.
set(left_db "${CMAKE_CURRENT_BINARY_DIR}/screens_cli_left_behind.db")
file(WRITE "${left_db}" "keep")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "TALVERN_CAPTURE_DB=${left_db}" ${BIN} --describe auditor_home
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ "${left_db}" left)
file(REMOVE "${left_db}")
if(NOT rc EQUAL 0 OR NOT left STREQUAL "keep" OR NOT err MATCHES "TALVERN_CAPTURE_DB を無視します")
  message(FATAL_ERROR "--describe auditor_home with TALVERN_CAPTURE_DB left set: exit ${rc}, file now '${left}'\n${err}")
endif()
describe(no_such_screen)
if(NOT rc EQUAL 1 OR NOT err MATCHES "no_such_screen" OR NOT err MATCHES "  login\n" OR NOT err MATCHES "  legal_home\n")
  message(FATAL_ERROR "--describe of an unknown screen: exit ${rc}\n${out}\n${err}")
endif()
# A detail route shows its demo case with the sections of its view.
describe(case_detail_legal_in_review)
if(NOT rc EQUAL 0 OR NOT out MATCHES "#detail_title: 案件詳細: KQ-2026-9000" OR NOT out MATCHES "#section_meta"
   OR NOT out MATCHES "#section_file_history" OR NOT out MATCHES "#section_status_change"
   OR NOT out MATCHES "#section_status_history")
  message(FATAL_ERROR "--describe case_detail_legal_in_review: exit ${rc}\n${out}\n${err}")
endif()
describe(case_detail_sales_waiting)
if(NOT rc EQUAL 0 OR NOT out MATCHES "#section_meta" OR out MATCHES "#section_file_history"
   OR out MATCHES "#section_status_change")
  message(FATAL_ERROR "--describe case_detail_sales_waiting: exit ${rc}\n${out}\n${err}")
endif()
# The new request form shows each of its sections.
describe(new_request)
if(NOT rc EQUAL 0 OR NOT out MATCHES "#form_title: 新規法務依頼" OR NOT out MATCHES "#risk_heading: リスク判定（Zelvix）"
   OR NOT out MATCHES "#checklist_heading: 提出物チェックリスト" OR NOT out MATCHES "#files_heading: 添付ファイル"
   OR NOT out MATCHES "#submit_button: 依頼を提出")
  message(FATAL_ERROR "--describe new_request: exit ${rc}\n${out}\n${err}")
endif()
# A route that answers with a box (settings with nobody signed in) does not
# wait for a click: the box's text goes to the error output, the tool ends.
execute_process(COMMAND ${BIN} --describe settings TIMEOUT 60
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err MATCHES "設定画面はシステム管理者のみ利用できます。" OR NOT out MATCHES "#status_label")
  message(FATAL_ERROR "--describe settings: exit ${rc}\n${out}\n${err}")
endif()

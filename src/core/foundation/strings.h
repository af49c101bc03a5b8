#pragma once
// The catalogue of texts the screens share. Japanese only; placeholders are
// names in braces, filled by name with fill().
//
// Every entry is listed once below; the list yields both the named constants
// (S::APP_TITLE, ...) and the table S::entries() that walks all of them.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace talvern {

// Replaces each {name} of the template by its value; unknown names stay as they are.
std::string fill(const std::string& tmpl, std::initializer_list<std::pair<const char*, std::string>> values);

// clang-format off
#define TALVERN_STRING_ENTRIES(X) \
    /* Window and menus */ \
    X(APP_TITLE, "法務依頼受付 – Mirevo") \
    X(MENU_FILE, "ファイル") \
    X(MENU_NEW_REQUEST, "新規依頼") \
    X(MENU_SETTINGS, "設定") \
    X(MENU_REFRESH, "一覧を更新") \
    X(MENU_EXIT, "終了") \
    X(MENU_DISCLAIMER, "免責事項") \
    /* Case lists */ \
    X(TOP_TITLE, "案件一覧") \
    X(TOP_COL_ID, "受付番号") \
    X(TOP_COL_TITLE, "件名") \
    X(TOP_COL_TYPE, "契約類型") \
    X(TOP_COL_COUNTERPARTY, "相手方") \
    X(TOP_COL_STATUS, "ステータス") \
    X(TOP_COL_ETA, "回答期限") \
    X(TOP_COL_REQUESTER, "依頼者") \
    X(TOP_COL_CREATED, "受付日") \
    X(TOP_BTN_NEW, "＋ 新規依頼") \
    X(TOP_BTN_REFRESH, "更新") \
    X(TOP_LABEL_NEW_BADGE, "NEW") \
    X(TOP_LABEL_OVERDUE, "⚠ 期限超過") \
    X(TOP_BADGE_SALES_RETURNED, "法務差戻し中") \
    X(TOP_BADGE_EXP_MUST_REVISE, "要修正") \
    X(TOP_BADGE_EXP_EXPLANATION, "説明可") \
    X(TOP_BADGE_EXP_EITHER, "どちら可") \
    X(TOP_BADGE_LEGAL_RESUBMITTED, "再送あり") \
    X(TOP_BADGE_RESUB_REVISED, "修正あり") \
    X(TOP_BADGE_RESUB_EXPLANATION, "修正なし") \
    /* New request form */ \
    X(NEW_TITLE, "新規法務依頼") \
    X(NEW_LABEL_TYPE, "契約類型") \
    X(NEW_LABEL_TITLE, "件名") \
    X(NEW_LABEL_COUNTERPARTY, "相手方") \
    X(NEW_LABEL_DEPT, "依頼者部署") \
    X(NEW_LABEL_EXTERNAL_DEADLINE, "外部締切日（任意）") \
    X(NEW_LABEL_NOTE, "備考") \
    X(NEW_LABEL_CHECKLIST, "提出物チェックリスト") \
    X(NEW_LABEL_FILES, "添付ファイル") \
    X(NEW_LABEL_DPA, "個人データ処理委託 (DPA) が付随する") \
    X(NEW_LABEL_SENSITIVE, "機微案件として登録（法務専用保管）") \
    X(NEW_BTN_ADD_FILE, "ファイルを追加…") \
    X(NEW_BTN_REMOVE_FILE, "選択ファイルを削除") \
    X(NEW_BTN_SUBMIT, "依頼を提出") \
    X(NEW_BTN_CANCEL, "キャンセル") \
    X(NEW_MSG_REQUIRED, "必須項目です") \
    X(NEW_MSG_NO_FILES, "ファイルが添付されていません。このまま提出しますか？") \
    X(NEW_MSG_EXT_BLOCKED, "許可されていないファイル形式です: {ext}") \
    X(NEW_MSG_SIZE_OVER, "ファイルサイズが上限 ({max_mb}MB) を超えています: {name}") \
    X(NEW_MSG_CONFIRM, "以下の内容で法務依頼を提出します。よろしいですか？") \
    X(SENSITIVE_SUGGEST_TITLE, "機微案件の可能性") \
    X(SENSITIVE_SUGGEST_MSG, \
      "入力内容に機微案件の可能性があるキーワードまたは類型が検出されました。\n\n" \
      "機微案件として登録すると、法務専用フォルダに保管され\n" \
      "法務ユーザー以外からは案件が見えなくなります。\n\n" \
      "機微案件として登録しますか？") \
    /* Case detail */ \
    X(DETAIL_TITLE, "案件詳細") \
    X(DETAIL_LABEL_META, "基本情報") \
    X(DETAIL_LABEL_ITEMS, "提出物") \
    X(DETAIL_LABEL_FILES_ORIGINAL, "▸ 営業提出ファイル") \
    X(DETAIL_LABEL_FILES_REVISION, "▸ 法務修正版") \
    X(DETAIL_LABEL_FILES_NONE, "（ファイルなし）") \
    X(DETAIL_LABEL_FILES_REVISION_NONE, "（まだ返却ファイルはありません）") \
    X(DETAIL_LABEL_FILES_LATEST, "[最新]") \
    X(DETAIL_BTN_ADD_FILE, "+ 資料を追加する") \
    X(DETAIL_BTN_OPEN_FILE, "開く") \
    X(DETAIL_LABEL_LEGAL_RETURN, "修正版を返却する") \
    X(DETAIL_LABEL_RETURN_FILE, "修正版ファイル:") \
    X(DETAIL_LABEL_RETURN_MEMO, "返却メモ:") \
    X(DETAIL_LABEL_RETURN_FILE_NONE, "（未選択）") \
    X(DETAIL_BTN_RETURN_PICK, "選択…") \
    X(DETAIL_BTN_RETURN_SUBMIT, "修正版を営業へ返す") \
    X(DETAIL_LABEL_RETURN_NOTES, "法務からの返却内容") \
    X(DETAIL_LABEL_RETURN_NOTES_NONE, "（返却メモはありません）") \
    X(DETAIL_LABEL_ORIGINAL_SOURCE, "原文契約書") \
    X(DETAIL_LABEL_ORIGINAL_SOURCE_NONE, "（原文契約書なし）") \
    X(DETAIL_MSG_RETURN_EMPTY, "修正版ファイルまたは返却メモを入力してください。") \
    X(DETAIL_MSG_RETURN_OK, "修正版を返却しました。") \
    X(DETAIL_LABEL_REVISION_EXPECTATION, "修正期待タイプ") \
    X(DETAIL_REVISION_EXP_MUST_REVISE, "契約書修正が必要") \
    X(DETAIL_REVISION_EXP_EXPLANATION, "交渉結果の説明で可") \
    X(DETAIL_REVISION_EXP_EITHER, "どちらでも可") \
    X(DETAIL_MSG_REVISION_EXP_REQUIRED, "差戻しには「修正期待タイプ」の選択が必須です。") \
    X(DETAIL_MSG_REVISION_EXP_CONFLICT_WITH_FILE, \
      "修正版ファイルを添付している場合は、「交渉結果の説明で可」は選択できません。\n" \
      "契約書を変更している＝修正が入っているため、「契約書修正が必要」または「どちらでも可」を選択してください。") \
    X(DETAIL_LABEL_HISTORY, "ステータス履歴") \
    X(DETAIL_LABEL_STATUS_CHANGE, "ステータス変更") \
    X(DETAIL_BTN_OPEN_FOLDER, "案件フォルダを開く") \
    X(DETAIL_BTN_CHANGE_STATUS, "ステータスを変更") \
    X(DETAIL_BTN_BACK, "← ホームに戻る") \
    X(DETAIL_BTN_ESCALATE_TO_MANAGER, "法務責任者へ回付") \
    X(DETAIL_BTN_APPROVE_FOR_DECISION, "法務確認完了（決裁へ）") \
    X(DETAIL_BTN_START_MANAGER_REVIEW, "自分でレビュー開始（責任者）") \
    X(DETAIL_BTN_RETURN_TO_STAFF, "法務担当へ差戻し") \
    X(DETAIL_BTN_RETURN_TO_SALES, "営業へ差戻し") \
    X(DETAIL_LABEL_DECISION, "決裁") \
    X(DETAIL_LABEL_DECISION_REASON, "理由（必須）") \
    X(DETAIL_LABEL_DECISION_CONDITION, "条件内容") \
    X(DETAIL_RADIO_APPROVE, "承認") \
    X(DETAIL_RADIO_REJECT, "非承認") \
    X(DETAIL_RADIO_CONDITIONAL, "条件付承認") \
    X(DETAIL_BTN_DECIDE, "決裁する") \
    X(DETAIL_ERR_DECISION_REASON_EMPTY, "理由を入力してください。") \
    X(DETAIL_LABEL_COMMENT, "コメント（任意）") \
    X(STATUS_CHANGE_CONFIRM, "ステータスを「{new_status}」に変更します。よろしいですか？") \
    X(STATUS_CHANGE_RECEIVED_TO_COMPLETED, \
      "受付状態から直接「完了」に変更しようとしています。\n" \
      "レビューを経ずに完了とする理由をコメント欄に記載してください。\n\n" \
      "本当に完了にしますか？") \
    X(STATUS_CHANGE_NOT_ALLOWED, "「{old}」から「{new}」への遷移は許可されていません。") \
    /* Requester side of the detail screen */ \
    X(SALES_LABEL_NEXT_ACTION, "次にすること") \
    X(SALES_LABEL_ACTIVE_FILE, "今使うべきファイル") \
    X(SALES_LABEL_NO_FILE, "（ファイルなし）") \
    X(SALES_MSG_NEXT_REVISION, "修正版を相手方へ送付してください。") \
    X(SALES_MSG_NEXT_AWAITING, "法務の返却をお待ちください。") \
    X(SALES_MSG_NEXT_WAITING_YOU, "差戻し理由を確認し、必要な修正・再交渉のうえ再提出してください。") \
    X(SALES_MSG_NEXT_COUNTERPARTY_SENT, "法務の再確認をお待ちください。") \
    X(SALES_MSG_NEXT_RECEIVED, "法務の受付をお待ちください。") \
    X(SALES_MSG_NEXT_COMPLETED, "完了済みです。") \
    X(SALES_ACTION_DIALOG_TITLE, "法務からの対応内容") \
    X(SALES_ACTION_NO_NOTES, "（法務からのメモはありません）") \
    X(SALES_BTN_OPEN_RETURN_FOLDER, "修正版フォルダを開く") \
    X(SALES_LABEL_RETURN_DISPLAY, "差戻し・確認事項") \
    X(SALES_LABEL_RETURN_NONE, "（差戻しコメントはありません）") \
    X(SALES_LABEL_RETURN_FILE, "返却ファイル:") \
    X(SALES_LABEL_RETURN_SOURCE_APPROVER, "決裁者") \
    X(SALES_LABEL_RETURN_SOURCE_LEGAL_MANAGER, "法務責任者") \
    X(SALES_LABEL_RETURN_SOURCE_LEGAL, "法務担当") \
    X(SALES_LABEL_RETURN_KIND_REJECT, "非承認") \
    X(SALES_LABEL_RETURN_KIND_CONDITIONAL, "条件付承認") \
    X(SALES_LABEL_RETURN_KIND_LEGAL, "法務差戻し") \
    X(SALES_LABEL_RETURN_INFO_SOURCE, "差戻し元") \
    X(SALES_LABEL_RETURN_INFO_KIND, "区分") \
    X(SALES_LABEL_RETURN_INFO_REASON, "理由") \
    X(SALES_LABEL_RETURN_INFO_CONDITION, "条件") \
    X(SALES_LABEL_LEGAL_COMMENT, "法務コメント") \
    X(SALES_LABEL_RESUBMIT, "契約書の再提出") \
    X(SALES_RESUBMIT_KIND_ORIGINAL, "修正後の自社提出版") \
    X(SALES_RESUBMIT_KIND_COUNTERPARTY, "相手方再提示版") \
    X(SALES_RESUBMIT_LABEL_FILE_NONE, "（未選択）") \
    X(SALES_RESUBMIT_LABEL_URGENT, "急ぎ対応（任意）") \
    X(SALES_BTN_RESUBMIT, "再提出する") \
    X(SALES_MSG_RESUBMIT_OK, "再提出しました。法務に通知されます。") \
    X(SALES_LABEL_RESUBMIT_TYPE, "再送タイプ") \
    X(SALES_RESUBMIT_TYPE_REVISED, "修正あり（新契約書あり）") \
    X(SALES_RESUBMIT_TYPE_EXPLANATION, "修正なし（説明のみ）") \
    X(SALES_LABEL_SALES_COMMENT, "営業コメント") \
    X(SALES_LABEL_SALES_COMMENT_HINT_REVISED, "（任意・推奨）") \
    X(SALES_LABEL_SALES_COMMENT_HINT_EXPLANATION, "（必須）") \
    X(SALES_RESUBMIT_FILE_DISABLED_HINT, "修正なしのため、ファイル添付は不要です。") \
    X(SALES_MSG_RESUBMIT_EXPLANATION_NEEDS_COMMENT, "修正なし再送では営業コメントが必須です。") \
    X(SALES_MSG_RESUBMIT_REVISED_NEEDS_FILE, "修正あり再送では新契約書の添付が必須です。") \
    /* Legal side of the re-submission panel */ \
    X(LEGAL_LABEL_LATEST_RESUBMIT, "最新再送") \
    X(LEGAL_LABEL_RESUBMIT_TYPE, "再送タイプ") \
    X(LEGAL_LABEL_SALES_COMMENT, "営業コメント") \
    X(LEGAL_LABEL_PREV_RETURN_REASON, "前回差戻し理由") \
    X(LEGAL_LABEL_PREV_REVISION_EXP, "前回修正期待タイプ") \
    /* Dialogs and errors */ \
    X(INTEGRITY_WARN_TITLE, "⚠ ファイル変更を検知") \
    X(INTEGRITY_WARN_MSG, \
      "00_Request フォルダ内のファイルに変更が検出されました。\n\n{details}\n\nこの情報は監査ログに記録されます。") \
    X(SAVING_TITLE, "処理中…") \
    X(SAVING_MSG, "保存しています。しばらくお待ちください。") \
    X(ERR_TITLE, "エラー") \
    X(ERR_FINAL_SNAPSHOT_EXISTS, "この案件は既に完了処理済みです。再度の完了処理はできません。") \
    X(ERR_CONFIG, "設定エラー:\n{detail}") \
    X(BTN_CLOSE, "閉じる") \
    X(LABEL_NONE, "—") \
    /* Disclaimer */ \
    X(DISCLAIMER_TITLE, "免責事項") \
    X(DISCLAIMER_NOTICE, "あり、個別具体的な案件に対する法的助言（リーガルアドバイス）ではありません。") \
    X(DISCLAIMER_TEXT, \
      "【ご利用にあたって】\n" \
      "本ソフトウェアは Mirevo です。仕様変更・機能追加・不具合修正が随時行われる可能性があります。" \
      "運用上の重要な判断については、必ず正式な社内プロセスに従ってください。\n\n" \
      "1. 利用者の責任\n" \
      "本ソフトウェアの表示内容や出力結果をもとに行う判断および行為は、" \
      "すべて利用者ご自身の責任において行ってください。\n\n" \
      "2. 正確性・完全性の不保証\n" \
      "本ソフトウェアの結果は、入力された情報、設定内容および判定ルールに左右されます。" \
      "結果の正確性、完全性、最新性および特定の目的への適合性について、いかなる保証もいたしません。\n\n" \
      "3. 損害の免責\n" \
      "本ソフトウェアを利用したこと、または利用できなかったことにより生じた直接的・間接的な損害について、" \
      "開発者および提供者は一切の責任を負いません。\n\n" \
      "4. 秘密情報・個人情報の取扱い\n" \
      "本ソフトウェアに入力する情報は、社内規程、契約上の義務ならびに個人情報保護法その他の関係法令に従い、" \
      "適切に取り扱ってください。\n\n" \
      "5. 専門家への相談\n" \
      "重要な案件、紛争の生じている案件またはリスクの高い案件については、" \
      "弁護士その他の専門家に相談してください。") \
    X(DISCLAIMER_CREDITS, "© 2026 Mirevo Project. All rights reserved.") \
    X(DISCLAIMER_WEBSITE, "Web サイト: {url}") \
    X(DISCLAIMER_BTN_OPEN_SITE, "公式サイトを開く")
// clang-format on

namespace S {
#define TALVERN_S_DEFINE(name, value) inline constexpr const char* name = value;
TALVERN_STRING_ENTRIES(TALVERN_S_DEFINE)
#undef TALVERN_S_DEFINE

struct Entry {
    const char* name;
    const char* value;
};
// Every entry, in catalogue order.
const std::vector<Entry>& entries();
// The value of an entry by its name; nullptr when there is no such entry.
const char* find(const std::string& name);
}  // namespace S

}  // namespace talvern

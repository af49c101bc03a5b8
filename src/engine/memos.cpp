// Decision memos (稟議書): versioned drafts built from the case copy, the
// requester's background text, the risk result and the improvement actions;
// finalised, marked stale when the contract changes, rendered per viewer role.
#include "engine/ops.h"
#include "engine/zelvix.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace mirevo {

namespace {
// The shared column list ends with a space so that a WHERE clause can follow directly. latest_memo
// and op_export_docx both build on it, so adding a column here changes the rows both return.
const char* kMemoColumns =
    "SELECT id, case_id, status, version_no, created_at, is_stale, stale_reason, preview_text, memo_json, created_by, "
    "finalized_by, finalized_at FROM decision_memos ";

// Takes its argument by value and upper-cases each byte. The cast through unsigned char keeps
// bytes above 0x7F, such as UTF-8 text, from reaching std::toupper as negative values. Used for
// the risk level, so "red" becomes "RED".
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// An empty field shows as an em dash, so its line still has a visible value.
std::string or_dash(const std::string& s) { return s.empty() ? "—" : s; }

// A missing key or a non-string value (number, null, object) becomes the empty string, so every
// text field of the document is a string.
json text_field(const json& d, const char* key) {
    return d.contains(key) && d[key].is_string() ? d[key] : json("");
}
}  // namespace

// The stored integer flag becomes a boolean, and a missing column counts as false, so callers such
// as op_validate_ready can read it with get<bool>.
json memo_view(const json& row) {
    json m = row;
    m["is_stale"] = row.value("is_stale", 0) != 0;
    return m;
}

json latest_memo(Db& db, const std::string& case_id) {
    // The row with the highest version_no wins, not the newest created_at. A case without memos
    // gives null.
    auto row = db.first(std::string(kMemoColumns) + "WHERE case_id = ? ORDER BY version_no DESC LIMIT 1", case_id);
    return row ? memo_view(*row) : json(nullptr);
}

json op_latest_memo(const json& args) {
    SessionLocal s;
    return latest_memo(s.db(), arg_text(args, "case_id", true));
}

json op_latest_memos(const json& args) {
    // case_ids must be absent, null or an array of strings; this is checked before any session is
    // opened.
    json ids = arg_text_list(args, "case_ids");
    SessionLocal s;
    json out = json::object();
    // The ID list is passed as one JSON text parameter and unpacked by json_each, so any number of
    // IDs needs only a single placeholder.
    for (auto& r : s.db().rows("SELECT id, case_id, status, version_no, created_at, is_stale, stale_reason "
                               "FROM decision_memos WHERE case_id IN (SELECT value FROM json_each(?)) "
                               "ORDER BY case_id, version_no",
                               ids.dump()))
        out[r["case_id"].get<std::string>()] = memo_view(r);  // the last row per case is its latest version
    // Cases without any memo are absent from the object rather than mapped to null.
    return out;
}

// The memo as a document: every field present with its type, so that the
// renderer and the export never meet a missing key.
json dict_to_document(const json& memo_json) {
    // Memo text from the database is parsed without throwing. A parse failure gives a discarded
    // value, which is not an object and is rejected below, as are null and arrays.
    json src = memo_json;
    if (memo_json.is_string()) src = json::parse(memo_json.get<std::string>(), nullptr, false);
    if (!src.is_object()) throw EngineFailure("memo_json が読めません");
    json d = json::object();
    for (const char* k : {"case_id", "title", "contract_type", "contract_type_label", "counterparty", "department",
                          "requester", "author", "generated_at", "background_override"})
        d[k] = text_field(src, k);
    // Memos written by op_generate_memo store the requester's text under "background". It is used
    // only when background_override is empty or missing.
    if (d["background_override"] == "" && src.contains("background") && src["background"].is_string())
        d["background_override"] = src["background"];
    // A non-integer version, such as 2.0 or "2", becomes 0, so the footer prints "第0版".
    d["version_no"] = src.contains("version_no") && src["version_no"].is_number_integer() ? src["version_no"] : json(0);
    d["contract_file"] = src.contains("contract_file") && src["contract_file"].is_object() ? src["contract_file"] : json(nullptr);
    d["risk"] = src.contains("risk") && src["risk"].is_object() ? src["risk"] : json(nullptr);
    return d;
}

// role changes only placeholder texts: "sales" gets an instruction when the background is empty,
// and "approver" gets a prompt in the comment section. Any other role, including the empty one
// used for stored previews, gets the neutral texts.
std::vector<MemoBlock> memo_blocks(const json& d, const std::string& role) {
    std::vector<MemoBlock> b;
    auto heading = [&](const char* h) { b.push_back({MemoBlock::Kind::Heading, h}); };
    auto text = [&](std::string t) { b.push_back({MemoBlock::Kind::Text, std::move(t)}); };
    // Subject and background follow each other without a rule between them:
    // the case screen's memo summary reads both and stops at the first rule.
    heading("【件名】");
    text(d.value("title", "") + "（" + d.value("case_id", "") + "）");
    heading("【背景・目的】");
    // The requester's own text, one block however many lines it has: its lines
    // are text whatever they begin with.
    std::string bg = d.value("background_override", "");
    if (!bg.empty())
        text(bg);
    else
        text(role == "sales" ? "（未記入：「背景・目的」欄に入力してください）" : "（未記入）");
    heading("【契約概要】");
    std::string type_label = d.value("contract_type_label", "");
    // The caller's label wins. Without it the raw contract_type is shown, and a dash when both are
    // empty.
    text("契約類型: " + or_dash(type_label.empty() ? d.value("contract_type", "") : type_label));
    text("相手方: " + or_dash(d.value("counterparty", "")));
    text("依頼部署: " + or_dash(d.value("department", "")));
    text("依頼者: " + or_dash(d.value("requester", "")));
    // contract_file is the latest contract file row copied at generation. For example, file_name
    // "契約書.docx" with version_no 3 gives "対象契約書: 契約書.docx v3".
    if (d["contract_file"].is_object())
        text("対象契約書: " + d["contract_file"].value("file_name", "") + " v" +
             std::to_string(d["contract_file"].value("version_no", 0)));
    else
        text("対象契約書: （未登録）");
    heading("【主なリスクと対応】");
    const json& risk = d["risk"];
    if (risk.is_object()) {
        // With score 42 and level "red", this line reads "リスクスコア: 42点（RED）".
        text("リスクスコア: " + std::to_string(risk.value("score", 0)) + "点（" + upper(risk.value("level", "")) + "）");
        for (const auto& t : risk.value("tags", json::array())) {
            text("・" + t.value("label", "") + "（+" + std::to_string(t.value("points", 0)) + "点）");
            for (const auto& c : t.value("checks", json::array()))
                text("　- " + c.value("label", "") + ": " + check_state_label(c));
        }
    } else {
        text("リスクスコア: 未評価（Zelvix のリスク判定がありません）");
    }
    // This is the only Rule block. As the comment above the subject says, the case screen's
    // summary stops here, so anything that summary must show belongs before this line.
    b.push_back({MemoBlock::Kind::Rule, "────────────────────"});
    heading("【参考：システム分析】");
    if (risk.is_object())
        text("改善後の見込み: 営業申告 " + std::to_string(risk.value("projected_score", 0)) + "点 / 法務確認済 " +
             std::to_string(risk.value("confirmed_score", 0)) + "点");
    // The version printed is the one frozen in the memo JSON at generation.
    text("作成: " + or_dash(d.value("author", "")) + "  " + d.value("generated_at", "") + "  第" +
         std::to_string(d.value("version_no", 0)) + "版");
    text("※ この資料は Mirevo が案件情報から自動作成したものです。");
    heading("【決裁者コメント】");
    text(role == "approver" ? "（承認・条件・差戻しの判断理由を記入してください）" : "（決裁者記入欄）");
    return b;
}

std::string render_preview(const json& d, const std::string& role) {
    std::string out;
    // Each block becomes one line whatever its kind, so headings and the rule appear as plain
    // text. A multi-line background keeps its newlines.
    for (const MemoBlock& block : memo_blocks(d, role)) out += block.text + "\n";
    return out;
}

json op_dict_to_document(const json& args) {
    // When memo_json is missing, null is passed, and dict_to_document rejects it with an
    // EngineFailure.
    return dict_to_document(args.contains("memo_json") ? args["memo_json"] : json(nullptr));
}

json op_render_preview(const json& args) {
    // The document is normalised again, so a caller may send either a raw memo or one already
    // passed through dict_to_document.
    json doc = dict_to_document(args.contains("document") ? args["document"] : json(nullptr));
    return render_preview(doc, arg_text(args, "role"));
}

json op_generate_memo(const json& args) {
    std::string case_id = arg_text(args, "case_id", true);
    std::string author = arg_text(args, "author");
    SessionLocal s;
    Db& db = s.db();
    s.begin();  // the version number is drawn under the write lock
    auto case_row = db.first("SELECT * FROM cases WHERE case_id = ?", case_id);
    if (!case_row) return {{"ok", false}, {"error", "案件が Mirevo に登録されていません: " + case_id}};
    std::string now = now_text(db, args);

    json risk = nullptr;
    // risk is set only when a stored result parses. Without one, the memo's risk stays null and
    // renders as not evaluated.
    json parsed = zelvix::parse_result(stored_risk_result(*case_row));
    if (!parsed.is_null()) {
        // rich_card combines the parsed result with the case's improvement actions. The tags
        // therefore carry each check's action state, and the projected and confirmed scores
        // reflect the actions as they stand now.
        json card = rich_card(parsed, actions_of(db, case_id));
        risk = {{"score", card["score"]},
                {"level", card["level"]},
                {"tags", card["active_tags"]},
                {"projected_score", card["projected_score"]},
                {"confirmed_score", card["confirmed_score"]}};
    }
    auto file = db.first(
        "SELECT file_name, version_no FROM case_contract_files WHERE case_id = ? ORDER BY version_no DESC LIMIT 1", case_id);
    // This read happens inside the transaction begun above, so two generations for one case cannot
    // draw the same number. A case's first memo gets 1.
    auto next = db.first("SELECT COALESCE(MAX(version_no), 0) + 1 AS v FROM decision_memos WHERE case_id = ?", case_id);
    std::int64_t version = (*next)["v"].get<std::int64_t>();

    // The memo freezes the case fields as they are now. Later edits to the case do not reach it,
    // which is what op_mark_memo_stale flags.
    json memo = {{"case_id", case_id},
                 {"title", row_text(*case_row, "case_name")},
                 {"contract_type", row_text(*case_row, "contract_type")},
                 {"contract_type_label", arg_text(args, "contract_type_label")},
                 {"counterparty", row_text(*case_row, "counterparty")},
                 {"department", row_text(*case_row, "department")},
                 {"requester", row_text(*case_row, "requester_name")},
                 {"background", arg_text(args, "background")},
                 {"author", author},
                 {"generated_at", now},
                 {"version_no", version},
                 {"contract_file", file ? *file : json(nullptr)},
                 {"risk", risk}};
    // The stored preview uses an empty role, so it holds the neutral placeholders.
    std::string preview = render_preview(dict_to_document(memo), "");
    db.execute("INSERT INTO decision_memos (case_id, version_no, status, memo_json, preview_text, created_by, created_at) "
               "VALUES (?, ?, 'draft', ?, ?, ?, ?)",
               case_id, version, memo.dump(), preview, author, now);
    std::int64_t id = db.last_id();
    s.commit();
    return {{"ok", true}, {"id", id}, {"version_no", version}, {"error", ""}};
}

json op_finalize_memo(const json& args) {
    auto id = arg_int(args, "id");
    if (!id) throw EngineFailure("id は必須です");
    SessionLocal s;
    Db& db = s.db();
    s.begin();
    auto row = db.first("SELECT case_id, status, is_stale, version_no FROM decision_memos WHERE id = ?", *id);
    if (!row) return {{"ok", false}, {"reason", "稟議書が見つかりません"}};
    auto latest = db.first("SELECT MAX(version_no) AS v FROM decision_memos WHERE case_id = ?", (*row)["case_id"]);
    // Only the highest version of a case can be finalised. For example, with versions 1 and 2
    // present, version 1 is refused even while it is still a draft.
    if ((*latest)["v"] != (*row)["version_no"]) return {{"ok", false}, {"reason", "最新版ではありません"}};
    if ((*row)["status"] != "draft") return {{"ok", false}, {"reason", "下書きではありません"}};
    // A stale draft no longer describes the current contract; it must be made again first.
    if ((*row)["is_stale"].get<long long>() != 0) return {{"ok", false}, {"reason", "稟議書が最新ではありません（要再作成）"}};
    db.execute("UPDATE decision_memos SET status = 'final', finalized_by = ?, finalized_at = ? WHERE id = ?",
               arg_text(args, "actor"), now_text(db, args), *id);
    s.commit();
    return {{"ok", true}};
}

json op_mark_memo_stale(const json& args) {
    std::string case_id = arg_text(args, "case_id", true);
    SessionLocal s;
    Db& db = s.db();
    s.begin();
    // Only the latest version is flagged. A case without memos answers ok with marked false rather
    // than failing.
    auto row = db.first("SELECT id FROM decision_memos WHERE case_id = ? ORDER BY version_no DESC LIMIT 1", case_id);
    if (!row) return {{"ok", true}, {"marked", false}};
    // Marking again overwrites the reason and time. A final memo is flagged too, and
    // op_validate_ready then reports it as stale.
    db.execute("UPDATE decision_memos SET is_stale = 1, stale_reason = ?, stale_at = ? WHERE id = ?",
               arg_text(args, "reason"), now_text(db, args), (*row)["id"]);
    s.commit();
    return {{"ok", true}, {"marked", true}, {"id", (*row)["id"]}};
}

namespace {
// A file name made from a case ID: no separators or characters that file
// systems refuse, so the document always lands inside the case folder.
std::string safe_name_part(const std::string& s) {
    std::string out;
    for (unsigned char c : s) out += (c < 0x20 || std::string("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string::npos) ? '_' : static_cast<char>(c);
    // An empty name, "." or ".." would otherwise name the folder itself or its parent.
    if (out.empty() || out == "." || out == "..") out = "case";
    return out;
}
// An export never replaces a file: the user may have edited the earlier
// export of the same version in Word. A taken name gets " (2)", " (3)", …
fs::path unused_name(const fs::path& wanted) {
    // An error while checking is thrown rather than read as "absent", because treating the name as
    // free could overwrite an existing export.
    auto taken = [](const fs::path& p) {
        std::error_code ec;
        const bool there = fs::exists(p, ec);
        if (ec) throw EngineFailure("稟議書ファイルの有無を確かめられません: " + to_utf8(p) + " – " + ec.message());
        return there;
    };
    if (!taken(wanted)) return wanted;
    const std::string stem = to_utf8(wanted.stem()), ext = to_utf8(wanted.extension());
    // Tries "name (2)" up to "name (999)". For example, if "稟議書_X_v1.docx" and "稟議書_X_v1 (2).docx"
    // exist, the export goes to "稟議書_X_v1 (3).docx".
    for (int n = 2; n < 1000; ++n) {
        fs::path p = wanted.parent_path() / from_utf8(stem + " (" + std::to_string(n) + ")" + ext);
        if (!taken(p)) return p;
    }
    throw EngineFailure("同じ名前の稟議書ファイルが多すぎます: " + to_utf8(wanted));
}
}  // namespace

json op_export_docx(const json& args) {
    auto id = arg_int(args, "id");
    if (!id) throw EngineFailure("id は必須です");
    SessionLocal s;
    auto memo = s.db().first(std::string(kMemoColumns) + "WHERE id = ?", *id);
    if (!memo) throw EngineFailure("稟議書が見つかりません: id=" + std::to_string(*id));
    std::string case_id = (*memo)["case_id"];
    auto case_row = s.db().first("SELECT folder_path FROM cases WHERE case_id = ?", case_id);
    std::string folder = case_row ? row_text(*case_row, "folder_path") : "";
    if (folder.empty()) throw EngineFailure("案件フォルダが登録されていません: " + case_id);
    std::error_code ec;
    fs::path dir = from_utf8(folder);
    if (!fs::is_directory(dir, ec)) throw EngineFailure("案件フォルダがありません: " + folder);
    // The session closes before the slower file write. Everything still needed was read into memo
    // and dir above.
    s.close();

    json doc = dict_to_document((*memo)["memo_json"]);
    // status and the stale flag come from the row, not the memo JSON, so the export shows the
    // memo's current state.
    doc["status"] = (*memo)["status"];
    doc["is_stale"] = (*memo)["is_stale"].get<long long>() != 0;
    // Beside the case's areas, never inside "00_Request", whose content the
    // integrity check fingerprints.
    fs::path target = unused_name(dir / from_utf8("稟議書_" + safe_name_part(case_id) + "_v" +
                                                  std::to_string(doc["version_no"].get<long long>()) + ".docx"));
    // Without a role argument, the body gets the neutral placeholders, the same as the stored
    // preview.
    write_docx(to_utf8(target), doc, memo_blocks(doc, arg_text(args, "role")));
    return {{"path", to_utf8(target)}};
}

}  // namespace mirevo

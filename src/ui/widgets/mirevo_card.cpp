#include "ui/widgets/mirevo_card.h"
#include "ui/shell/theme.h"

#include "core/access/auth_models.h"
#include "core/access/auth_service.h"
#include "core/foundation/log.h"
#include "core/review/mirevo_engine.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

namespace talvern::ui {

namespace {
const Logger log_card("ui/mirevo_card");
using json = nlohmann::json;

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The card rebuilds its content from the engine after every save, so what it
// shows is always what was stored.
class RichCard : public QFrame {
public:
    RichCard(QWidget* parent, json result, std::string case_id, std::string role, ActionSavedCallback cb)
        : QFrame(parent), result_(std::move(result)), case_id_(std::move(case_id)), role_(std::move(role)),
          callback_(std::move(cb)) {
        setObjectName("mirevoRichCard");
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(12, 12, 12, 12);
        message_ = theme::plain_label(QString(), this);
        message_->setObjectName("cardMessage");
        message_->setWordWrap(true);
        message_->setStyleSheet("color: #991b1b;");
        message_->hide();
        outer->addWidget(message_);
    }

    bool rebuild() {
        auto model = mirevo::rich_card_model(result_, case_id_);
        if (!model) return false;
        // A save's button is still inside its click when the card is rebuilt:
        // the old content goes away once the event loop is back.
        if (body_) {
            body_->hide();
            body_->deleteLater();
        }
        body_ = new QWidget(this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, body_);
        auto* v = new QVBoxLayout(body_);
        v->setContentsMargins(0, 0, 0, 0);
        fill(v, *model);
        return true;
    }

private:
    bool legal_role() const { return role_ == "legal" || role_ == "legal_manager"; }
    // The screen's role decides which controls a check offers, the user's own
    // grants whether they may use them: a reader who reached the case in the
    // requester's view (an auditor, an administrator) declares nothing.
    bool may_declare() const { return role_ == "sales" && current_user_has_role(RoleCode::REQUESTER); }
    bool may_review() const {
        return legal_role() && current_user_has_any_role({RoleCode::LEGAL, RoleCode::LEGAL_MANAGER});
    }
    bool refused(bool allowed) {
        if (!allowed) show_message("権限がありません。");
        return !allowed;
    }

    void fill(QVBoxLayout* v, const json& m) {
        std::string level = m.value("level", "");
        ZelvixLevelStyle st = zelvix_level_style(level);
        auto* head = theme::plain_label(q(" " + upper(level) + "  " + std::to_string(m.value("score", 0)) + "点"), body_);
        head->setObjectName("cardScore");
        head->setStyleSheet(QString("font-weight: bold; font-size: 14pt; color: %1; background: %2; border: 1px solid %3;")
                                .arg(st.fg, st.bg, st.border));
        v->addWidget(head);
        auto* scores = theme::plain_label(q("改善後の見込み: 営業申告 " + std::to_string(m.value("projected_score", 0)) +
                                    "点 / 法務確認済 " + std::to_string(m.value("confirmed_score", 0)) + "点"),
                                  body_);
        scores->setObjectName("cardProjection");
        scores->setWordWrap(true);
        scores->setMaximumWidth(400);
        v->addWidget(scores);
        if (m["active_tags"].empty()) v->addWidget(theme::plain_label("リスク要因はありません。", body_));
        for (const auto& tag : m["active_tags"]) {
            auto* t = theme::plain_label(q("■ " + tag.value("label", "") + "（+" + std::to_string(tag.value("points", 0)) + "点）"),
                                 body_);
            t->setStyleSheet(QString("font-weight: bold; color: %1;").arg(st.fg));
            t->setWordWrap(true);
            t->setMaximumWidth(400);
            v->addWidget(t);
            for (const auto& c : tag["checks"]) add_check(v, tag.value("key", ""), c);
        }
        v->addStretch();
    }

    void add_check(QVBoxLayout* v, const std::string& tag_key, const json& c) {
        std::string id = c.value("check_id", "");
        auto* line = theme::plain_label(q("  ・" + c.value("label", "") + "（-" + std::to_string(c.value("points", 0)) + "点）  " +
                                  c.value("state_label", "")),
                                body_);
        line->setObjectName(q("check_" + id));
        line->setWordWrap(true);
        line->setMaximumWidth(420);
        v->addWidget(line);
        for (const char* note_key : {"sales_note", "legal_note"}) {
            std::string note = c.value(note_key, "");
            if (note.empty()) continue;
            auto* n = theme::plain_label(q(std::string("      ") + (note_key == std::string("sales_note") ? "営業: " : "法務: ") + note), body_);
            n->setObjectName(q("noteText_" + id + (note_key == std::string("sales_note") ? "_sales" : "_legal")));
            n->setWordWrap(true);
            n->setStyleSheet("color: #64748B;");
            v->addWidget(n);
        }
        // What this check shows now: the save is refused if it changes meanwhile.
        const mirevo::CheckSeen seen{c.value("sales_status", "none"), c.value("sales_note", ""),
                                     c.value("legal_status", "pending"), c.value("legal_note", "")};
        bool declared = c.value("sales_status", "none") == "done_declared";
        bool accepted = c.value("legal_status", "") == "accepted";
        if (may_declare() && !accepted) {
            auto* row = new QHBoxLayout;
            auto* note = new QLineEdit(body_);
            note->setObjectName(q("note_" + id));
            note->setPlaceholderText("対応内容のメモ");
            auto* save = new QPushButton(declared ? "再申告する" : "対応済みにする", body_);
            save->setObjectName(q("declare_" + id));
            connect(save, &QPushButton::clicked, this, [this, tag_key, id, note, seen] {
                if (refused(may_declare())) return;
                auto r = mirevo::declare_action(case_id_, tag_key, id, note->text().trimmed().toStdString(),
                                                get_current_user(), seen);
                saved(r.value.has_value(), r.error, "sales_saved", id);
            });
            row->addWidget(note, 1);
            row->addWidget(save);
            v->addLayout(row);
        } else if (may_review() && declared) {
            auto* row = new QHBoxLayout;
            auto* note = new QLineEdit(body_);
            note->setObjectName(q("note_" + id));
            note->setPlaceholderText("確認コメント（追加資料依頼・却下は必須）");
            row->addWidget(note, 1);
            const std::pair<const char*, const char*> actions[] = {
                {"accepted", "承認"}, {"need_more_evidence", "追加資料依頼"}, {"rejected", "却下"}};
            for (const auto& [status, label] : actions) {
                auto* b = new QPushButton(label, body_);
                b->setObjectName(q(std::string(status) + "_" + id));
                std::string code = status;
                connect(b, &QPushButton::clicked, this, [this, id, note, code, seen] {
                    if (refused(may_review())) return;
                    std::string text = note->text().trimmed().toStdString();
                    if (code != "accepted" && text.empty()) {
                        show_message("追加資料依頼・却下にはコメントを入力してください。");
                        return;
                    }
                    auto r = mirevo::review_action(case_id_, id, code, text, get_current_user(), seen);
                    saved(r.value.has_value(), r.error, code, id);
                });
                row->addWidget(b);
            }
            v->addLayout(row);
        }
    }

    void show_message(const std::string& text) {
        message_->setText(q(text));
        message_->show();
    }

    // The checks as stored now, with what the user typed in the other
    // checks' fields still there; `saved_field` held the text just stored.
    void rebuild_keeping_typed(const QString& saved_field) {
        std::map<QString, QString> typed;
        for (auto* field : body_->findChildren<QLineEdit*>())
            if (field->objectName().startsWith("note_") && field->objectName() != saved_field)
                typed[field->objectName()] = field->text();
        rebuild();
        for (auto* field : body_->findChildren<QLineEdit*>())
            if (auto it = typed.find(field->objectName()); it != typed.end()) field->setText(it->second);
    }

    void saved(bool ok, const std::string& error, const std::string& action_type, const std::string& check_id) {
        if (!ok) {
            show_message("保存に失敗しました: " + error);
            // Another user's change, if that was the cause, shows; the text
            // for this check stays too, for the next try.
            rebuild_keeping_typed({});
            return;
        }
        message_->hide();
        rebuild_keeping_typed(q("note_" + check_id));
        if (!callback_) return;
        try {
            callback_(action_type);
        } catch (const std::exception& e) {
            log_card.warning("診断カードのコールバックに失敗しました: %s", e.what());
        }
    }

    json result_;
    std::string case_id_;
    std::string role_;
    ActionSavedCallback callback_;
    QWidget* body_ = nullptr;
    QLabel* message_ = nullptr;
};
}  // namespace

ZelvixLevelStyle zelvix_level_style(const std::string& level) {
    if (level == "yellow") return {"#FFF8E1", "#F57F17", "#FFC107"};
    if (level == "orange") return {"#FFF3E0", "#E65100", "#FF9800"};
    if (level == "red") return {"#FFEBEE", "#B71C1C", "#F44336"};
    return {"#E8F5E9", "#1B5E20", "#4CAF50"};
}

QWidget* build_rich_card(QWidget* parent, const nlohmann::json& result, const std::string& case_id,
                         const std::string& role, ActionSavedCallback callback) {
    auto* card = new RichCard(parent, result, case_id, role, std::move(callback));
    if (!card->rebuild()) {
        delete card;
        return nullptr;
    }
    return card;
}

}  // namespace talvern::ui

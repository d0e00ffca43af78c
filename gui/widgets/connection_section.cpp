/*
 * Lets the user type the server address and access token, as a form widget and as a dialog around
 * that form. Typed text becomes the section's stored pair only through take_typed, which checks
 * each field, stores what passed and emits committed if something changed. A connection test
 * bypasses the stored pair: it sends out the typed values, and the owner reports back through
 * show_testing and then show_result. The dialog's start button runs take_typed once more and
 * closes only when both fields pass.
 */
#include "widgets/connection_section.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/text.h"
#include "service/protocol.h"
#include "widgets/qt_text.h"

namespace vorantis {

namespace {

constexpr int FORM_SPACING = 12;
constexpr int FIELD_ROW_SPACING = 8;
constexpr int DIALOG_WIDTH = 460;
constexpr int DIALOG_MARGIN_Y = 20;
constexpr int DIALOG_SPACING = 14;

const char* const FIRST_RUN_TITLE = "欢迎使用 VORANTIS";
const char* const FIRST_RUN_HINT =
    "填写服务方提供的服务地址和访问令牌，就可以开始接收信号。\n访问令牌只保存在系统的凭据管理器里，不写进设置"
    "文件。";
const char* const NEW_TOKEN_TITLE = "重新输入访问令牌";
const char* const NEW_TOKEN_HINT =
    "服务拒绝了现在的访问令牌（授权无效）。\n填写新的访问令牌后会立即重新连接。";

QLabel* label(const QString& text, const char* object_name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Plain text keeps angle brackets in an outside message from being read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setObjectName(QString::fromUtf8(object_name));
    return l;
}

// A note in the hints' type and one of the theme's colours, hidden while it has no text.
void colour_note(QLabel* l, const Theme& theme, const std::string& colour) {
    // Selects by object name, so the name must be set first. The whole sheet is replaced, which
    // lets show_testing and show_result recolour the same label repeatedly.
    l->setStyleSheet(QStringLiteral("#") + l->objectName() + QStringLiteral(" { font-family: ") +
                     qs(font_css(theme.fonts.body)) + QStringLiteral("; font-size: 12px; color: ") +
                     qs(colour) + QStringLiteral("; }"));
}

QLabel* note(const char* object_name, const Theme& theme, const std::string& colour, QWidget* parent) {
    auto* l = label(QString(), object_name, parent);
    l->setWordWrap(true);
    colour_note(l, theme, colour);
    l->hide();
    return l;
}

void show_text(QLabel* l, const QString& text) {
    l->setText(text);
    l->setVisible(!text.isEmpty());
}

// Expects at least one flag to be true: with both false it would return the token's text, so
// set_overridden asks only when something is overridden.
QString override_text(bool server, bool token) {
    if (server && token)
        return QStringLiteral("本次运行的服务地址和访问令牌由命令行或环境变量给出，这里不能修改。");
    if (server) return QStringLiteral("本次运行的服务地址由命令行（--server）或环境变量给出，这里不能修改。");
    return QStringLiteral("本次运行的访问令牌由命令行（--token）或环境变量给出，这里不能修改。");
}

}  // namespace

ConnectionSection::ConnectionSection(const Theme& theme, const std::string& server_url,
                                     const std::string& token, QWidget* parent)
    : QWidget(parent), theme_(theme), server_url_(server_url), token_(token) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(FORM_SPACING);

    auto* form = new QFormLayout;
    form->setSpacing(FORM_SPACING);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    address_ = new QLineEdit(qs(server_url), this);
    address_->setObjectName(QStringLiteral("ServerAddress"));
    address_->setPlaceholderText(QStringLiteral("https://…"));
    address_->setCursorPosition(0);  // a long address shows its scheme and host
    form->addRow(label(QStringLiteral("服务地址"), "SettingsLabel", this), address_);
    address_problem_ = note("ConnectionProblem", theme_, theme_.buy, this);
    // rowCount() is one past the last row, so this appends a row with only its field column
    // filled, and the note lines up under the input.
    form->setWidget(form->rowCount(), QFormLayout::FieldRole, address_problem_);

    auto* token_row = new QHBoxLayout;
    token_row->setSpacing(FIELD_ROW_SPACING);
    token_field_ = new QLineEdit(qs(token), this);
    token_field_->setObjectName(QStringLiteral("AccessToken"));
    token_field_->setEchoMode(QLineEdit::Password);
    token_field_->setPlaceholderText(QStringLiteral("服务方提供的访问令牌"));
    token_row->addWidget(token_field_, 1);
    reveal_ = new QPushButton(QStringLiteral("显示"), this);
    reveal_->setCheckable(true);
    // Push buttons in a QDialog are auto-default unless told otherwise; without this, Enter could
    // press this button instead of the dialog's start button.
    reveal_->setAutoDefault(false);
    reveal_->setCursor(Qt::PointingHandCursor);
    connect(reveal_, &QPushButton::toggled, this, [this](bool shown) {
        token_field_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        reveal_->setText(shown ? QStringLiteral("隐藏") : QStringLiteral("显示"));
    });
    token_row->addWidget(reveal_);
    form->addRow(label(QStringLiteral("访问令牌"), "SettingsLabel", this), token_row);
    token_problem_ = note("ConnectionProblem", theme_, theme_.buy, this);
    form->setWidget(form->rowCount(), QFormLayout::FieldRole, token_problem_);
    column->addLayout(form);

    auto* test_row = new QHBoxLayout;
    test_ = new QPushButton(qs(TEST_CONNECTION_TEXT), this);
    test_->setAutoDefault(false);
    test_->setCursor(Qt::PointingHandCursor);
    connect(test_, &QPushButton::clicked, this, [this] {
        // Only the address has to pass: an empty token does not stop the test. The typed values
        // are sent as they stand, whether or not they were taken.
        if (!check_address()) return;
        emit test_requested(typed_address(), typed_token());
    });
    test_row->addWidget(test_);
    test_row->addStretch(1);
    column->addLayout(test_row);
    result_ = note("ConnectionResult", theme_, theme_.sub, this);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(result_);
    override_note_ = note("ConnectionNote", theme_, theme_.muted, this);
    column->addWidget(override_note_);

    // A half-typed address is no reason to reconnect: values are taken when editing ends.
    connect(address_, &QLineEdit::editingFinished, this, [this] { take_typed(); });
    connect(token_field_, &QLineEdit::editingFinished, this, [this] { take_typed(); });
    // A reason under a field goes as soon as the typing has mended it.
    connect(address_, &QLineEdit::textEdited, this, [this] {
        // Typing can only remove a reason, not bring one up; a new reason waits for the next
        // check_address.
        if (address_problem_->isVisible() && !server_url_problem(typed_address().toStdString()))
            show_text(address_problem_, QString());
    });
    connect(token_field_, &QLineEdit::textEdited, this, [this] {
        if (!typed_token().isEmpty()) show_text(token_problem_, QString());
    });
}

ConnectionSection::~ConnectionSection() {
    // A focused field ends its editing while the widgets go: nothing is to be taken then.
    address_->disconnect(this);
    token_field_->disconnect(this);
}

QString ConnectionSection::typed_address() const {
    return address_->text().trimmed();
}

// A token pasted with the line end or a blank around it: no token begins or ends so.
QString ConnectionSection::typed_token() const {
    return token_field_->text().trimmed();
}

// Also updates the note under the field: a problem is shown there, and a good address clears the
// old reason.
bool ConnectionSection::check_address() {
    const auto problem = server_url_problem(typed_address().toStdString());
    show_text(address_problem_, problem ? qs(*problem) : QString());
    return !problem;
}

bool ConnectionSection::check_token() {
    const bool usable = !typed_token().isEmpty();
    show_text(token_problem_, usable ? QString() : qs(EMPTY_TOKEN_PROBLEM));
    return usable;
}

// Judges and stores the two fields separately. With a new valid address and an untouched empty
// token, the address is stored and committed is emitted, yet the result is false because the token
// is still missing.
bool ConnectionSection::take_typed() {
    // A read-only field holds an override: it passes unchecked here and is skipped again below, so
    // its text does not replace the stored value.
    const bool address_ok = address_->isReadOnly() || check_address();
    bool token_ok = true;
    if (token_field_->isReadOnly()) {
    } else if (typed_token().isEmpty() && !token_field_->isModified()) {
        token_ok = false;  // an empty field nobody typed in is no mistake yet
    } else {
        token_ok = check_token();
    }
    bool changed = false;
    if (address_ok && !address_->isReadOnly()) {
        const std::string url = typed_address().toStdString();
        // The typed text is trimmed, so adding a blank around an unchanged address does not count
        // as a change.
        if (url != server_url_) {
            server_url_ = url;
            changed = true;
        }
    }
    if (token_ok && !token_field_->isReadOnly()) {
        const std::string token = typed_token().toStdString();
        if (token != token_) {
            token_ = token;
            changed = true;
        }
    }
    // Emitted once, after both values are stored, so a listener sees the new pair together. A
    // repeated call with the same text, as when Enter ends editing and also presses start, emits
    // nothing more.
    if (changed) emit committed();
    return address_ok && token_ok;
}

// The read-only flags are the record of an override that take_typed consults. The field texts and
// stored values are left as they are.
void ConnectionSection::set_overridden(bool server, bool token) {
    address_->setReadOnly(server);
    token_field_->setReadOnly(token);
    show_text(override_note_, server || token ? override_text(server, token) : QString());
}

// The button stays disabled until show_result runs, so each test needs a result, failures
// included.
void ConnectionSection::show_testing() {
    test_->setEnabled(false);
    colour_note(result_, theme_, theme_.muted);
    show_text(result_, qs(TESTING_TEXT));
}

// An empty text hides the note but still enables the button again.
void ConnectionSection::show_result(const QString& text, bool ok) {
    test_->setEnabled(true);
    colour_note(result_, theme_, ok ? theme_.online : theme_.buy);
    show_text(result_, text);
}

// The purpose changes only the wording; both forms share the same fields, checks and signals.
ConnectionDialog::ConnectionDialog(const Theme& theme, Purpose purpose, const std::string& server_url,
                                   const std::string& token, QWidget* parent)
    : QDialog(parent), purpose_(purpose) {
    const bool first_run = purpose == Purpose::FirstRun;
    setObjectName(QStringLiteral("Root"));
    setWindowTitle(qs(first_run ? FIRST_RUN_TITLE : NEW_TOKEN_TITLE));
    setStyleSheet(qs(build_qss(theme)));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(DIALOG_WIDTH);
    setModal(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Metrics::pad_x, DIALOG_MARGIN_Y, Metrics::pad_x, DIALOG_MARGIN_Y);
    column->setSpacing(DIALOG_SPACING);
    column->addWidget(label(qs(first_run ? FIRST_RUN_TITLE : NEW_TOKEN_TITLE), "SettingsSection", this));
    auto* intro = label(qs(first_run ? FIRST_RUN_HINT : NEW_TOKEN_HINT), "SettingsHint", this);
    intro->setWordWrap(true);
    column->addWidget(intro);
    section_ = new ConnectionSection(theme, server_url, token, this);
    column->addWidget(section_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* later = new QPushButton(QStringLiteral("稍后"), this);
    later->setAutoDefault(false);
    // Closes without checking or taking anything itself, but values already taken when editing
    // ended stay committed.
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(later);
    start_ = new QPushButton(first_run ? QStringLiteral("开始") : QStringLiteral("保存并连接"), this);
    start_->setDefault(true);
    start_->setCursor(Qt::PointingHandCursor);
    // Marking the token field as modified makes take_typed show a reason for an empty token; an
    // untouched field would fail silently and the button would seem dead.
    connect(start_, &QPushButton::clicked, this, [this] {
        // The typed token counts even if nobody left its field.
        section_->token_field()->setModified(true);
        if (!section_->take_typed()) return;
        // Comes after any committed signal from take_typed and before the dialog closes, so the
        // section already holds the new values when a listener runs.
        emit start_requested();
        accept();
    });
    buttons->addWidget(start_);
    column->addLayout(buttons);
    // Wrapped labels get their height from their width, so this follows the fixed width and the
    // filled layout.
    adjustSize();
    // The address comes filled in; the token is what is missing.
    section_->token_field()->setFocus();
}

}  // namespace vorantis

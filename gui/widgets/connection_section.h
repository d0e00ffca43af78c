#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>
#include <string>

#include "visual/theme.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vorantis {

inline constexpr const char* TEST_CONNECTION_TEXT = "测试连接";
inline constexpr const char* TESTING_TEXT = "正在测试连接…";
inline constexpr const char* EMPTY_TOKEN_PROBLEM = "访问令牌不能为空";

// The service address and the access token, and a button that asks for a test of what is
// typed. Typed values are taken when a field's editing ends (Enter, or the focus leaves it)
// and the value can be used: an address the command line would take, a token that is not
// empty; then `committed` says so. A value that cannot be used is not taken, and why is said
// under its field. A passive view: the owner applies, stores and tests.
class ConnectionSection : public QWidget {
    Q_OBJECT
public:
    ConnectionSection(const Theme& theme, const std::string& server_url, const std::string& token,
                      QWidget* parent = nullptr);
    ~ConnectionSection() override;

    // The values last taken: what the owner applies.
    const std::string& server_url() const { return server_url_; }
    const std::string& token() const { return token_; }

    // This run's address or token was given on the command line or in the environment: it
    // is shown but cannot be changed here, and the section says so.
    void set_overridden(bool server, bool token);
    // Takes the typed values that can be used, says why for the others; emits `committed`
    // once when anything taken differs. True when both fields hold usable values.
    bool take_typed();

    // A test is under way / came back with these findings.
    void show_testing();
    void show_result(const QString& text, bool ok);

    QLineEdit* address_field() const { return address_; }
    QLineEdit* token_field() const { return token_field_; }
    QPushButton* reveal_button() const { return reveal_; }
    QPushButton* test_button() const { return test_; }
    QLabel* address_problem() const { return address_problem_; }
    QLabel* token_problem() const { return token_problem_; }
    QLabel* result() const { return result_; }
    QLabel* override_note() const { return override_note_; }

signals:
    void committed();
    // The typed address (trimmed) and token (trimmed), whether taken or not.
    void test_requested(const QString& server_url, const QString& token);

private:
    // Shows or clears the reason under each field; true when the typed value can be used.
    bool check_address();
    bool check_token();
    QString typed_address() const;
    QString typed_token() const;

    Theme theme_;
    std::string server_url_;
    std::string token_;
    QLineEdit* address_ = nullptr;
    QLineEdit* token_field_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QPushButton* test_ = nullptr;
    QLabel* address_problem_ = nullptr;
    QLabel* token_problem_ = nullptr;
    QLabel* result_ = nullptr;
    QLabel* override_note_ = nullptr;
};

// The small window in which a connection is given without the settings window: at the first
// start without a token ("欢迎使用 VORANTIS"), and when the service refused the token. Never
// modal: the tray, the stream and quitting go on while it is open.
class ConnectionDialog : public QDialog {
    Q_OBJECT
public:
    enum class Purpose { FirstRun, NewToken };

    ConnectionDialog(const Theme& theme, Purpose purpose, const std::string& server_url,
                     const std::string& token, QWidget* parent = nullptr);

    Purpose purpose() const { return purpose_; }
    ConnectionSection* section() const { return section_; }
    QPushButton* start_button() const { return start_; }

signals:
    // "开始": the section's values are taken and can be used; the dialog then closes.
    void start_requested();

private:
    Purpose purpose_;
    ConnectionSection* section_ = nullptr;
    QPushButton* start_ = nullptr;
};

}  // namespace vorantis

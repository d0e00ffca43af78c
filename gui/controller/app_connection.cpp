// The connection as the user gives it: the first start without a token, a new address or
// token from the settings or the connection window, the offer to enter a refused token again,
// and the connection test.
#include <QTimer>

#include "common/console.h"
#include "common/text.h"
#include "controller/app.h"
#include "controller/bridge.h"
#include "controller/candidate_bridge.h"
#include "controller/connection_test.h"
#include "controller/guarded.h"
#include "service/protocol.h"
#include "widgets/connection_section.h"
#include "widgets/qt_text.h"
#include "widgets/settings_window.h"
#include "widgets/tray.h"
#include "widgets/window.h"

namespace vorantis {

ConnectionDialog* VorantisApp::connection_dialog() const {
    return connection_dialog_.data();
}

void VorantisApp::start_streaming() {
    if (streaming_) return;
    streaming_ = true;
    awaiting_token_ = false;
    bridge_->start();
    candidates_->start();
}

void VorantisApp::offer_token_entry(const QString& text) {
    token_offer_ = text;
    window_->offer_token_entry(text);
    tray_->offer_token_entry(text);
}

void VorantisApp::apply_connection(bool server_changed, bool token_changed) {
    if (server_changed) {
        const std::string& url = settings_.server_url;
        print_line("服务地址已改为 " + printable(bounded(url, 200)) + "，正在重新连接。");
        const auto warning = plain_http_warning(url);
        if (warning) print_line(*warning);
        plain_http_note_ = warning ? " · 未加密连接" : "";
        // The stream checks the data set of the new address before it opens there.
        bridge_->set_server_url(url);
        candidates_->set_server_url(url);
    }
    if (token_changed) {
        print_line("访问令牌已更新，正在重新连接。");
        bridge_->set_token(settings_.token);
        candidates_->set_token(settings_.token);
    }
    if (!streaming_ && settings_.token.empty()) return;  // still nothing to connect with
    start_streaming();  // from here on a connection that does not come is an outage
    offer_token_entry(QString());
    tray_->set_state(QStringLiteral("reconnecting"), QString::fromUtf8(CONNECTING_TEXT));
    set_window_status(QStringLiteral("reconnecting"), QString::fromUtf8(CONNECTING_TEXT));
}

void VorantisApp::open_connection_dialog(bool first_run) {
    guarded("打开连接窗口", [&] {
        if (connection_dialog_) connection_dialog_->close();  // deletes itself
        auto* dialog = new ConnectionDialog(
            *theme_, first_run ? ConnectionDialog::Purpose::FirstRun : ConnectionDialog::Purpose::NewToken,
            settings_.server_url, settings_.token);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        ConnectionSection* section = dialog->section();
        section->set_overridden(env_.server_overridden, env_.token_overridden);
        connect(section, &ConnectionSection::test_requested, this,
                [this, section](const QString& url, const QString& token) {
                    test_connection(section, url, token);
                });
        // Here nothing is applied before "开始": the user may test first.
        connect(dialog, &ConnectionDialog::start_requested, this, [this, section] {
            Settings changed = settings_;
            changed.server_url = section->server_url();
            changed.token = section->token();
            apply_settings(changed);
            // An open settings window still shows the old values and would report them with
            // its next change: it is built again where it is.
            if (settings_window_ && settings_window_->isVisible())
                QTimer::singleShot(0, this, [this] { open_settings(true); });
        });
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        connection_dialog_ = dialog;
    });
}

void VorantisApp::test_connection(ConnectionSection* section, const QString& server_url,
                                  const QString& token) {
    guarded("测试连接", [&] {
        if (testing_section_ && testing_section_ != section) testing_section_->show_result(QString(), true);
        testing_section_ = section;
        section->show_testing();
        tester_->start(server_url.toStdString(), token.toStdString());
    });
}

}  // namespace vorantis

#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "visual/theme.h"

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace vorantis {

class OutageCard;

// What notification cards share: a frameless top-level tool window that floats above the
// others and never takes the focus, with a slide-in from the right.
class FloatingCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int SLIDE_DISTANCE = 44;

    FloatingCard(const Theme& theme, QSize size, QWidget* parent = nullptr);

    // Shows the card SLIDE_DISTANCE px right of `target` and glides it there.
    void slide_in(QPoint target);
    // Puts the card at `target` at once; a slide still running ends there instead.
    void place(QPoint target);
    // Shows the card at `target` without a slide (a card drawn again where it was).
    void show_at(QPoint target);
    // Where the card is going (or is).
    QPoint target() const { return target_; }
    bool sliding() const;
    const Theme& theme() const { return theme_; }

protected:
    const Theme& theme_;

private:
    QPropertyAnimation* slide_ = nullptr;
    QPoint target_;
};

// One card per event.
class Toast : public FloatingCard {
    Q_OBJECT
public:
    Toast(const Theme& theme, Json payload, QWidget* parent = nullptr);

    static int natural_height(const Json& payload);
    // The close box: the square at the top right.
    QRect close_box() const;

    const Json& payload() const { return payload_; }
    QColor accent() const { return accent_; }
    bool revoked() const { return revoked_; }
    // A later event withdrew the card's event: the head line carries WITHDRAWN_TAG, the code is
    // struck out and the bar is drawn in `revoke`. The card stays until the user closes it.
    void mark_withdrawn();
    bool marked_withdrawn() const { return marked_withdrawn_; }
    bool close_hover() const { return close_hover_; }
    // False for a card that must stay on screen while it is true (the connection status):
    // a full stack folds other cards instead.
    virtual bool foldable() const { return true; }
    // The code as the card shows it, for the clipboard; empty on a card without a stock code
    // (the summary of late events, the connection card), which offers no copy.
    const QString& code_text() const { return code_text_; }
    // Puts the code on the clipboard and says "已复制" on the card for a moment.
    void copy_code();
    // The "复制代码" button, or nullptr on a card without a code.
    QPushButton* copy_button() const { return copy_button_; }

signals:
    void close_requested(vorantis::Toast* card);
    void body_clicked();

protected:
    // A card of `height` whose contents the subclass lays out; its bar and the close
    // button's hover border are in `accent`.
    Toast(const Theme& theme, Json payload, int height, const std::string& accent, QWidget* parent);
    // The card's column with the margins every card has (clear of the bar and the close box).
    QVBoxLayout* make_column();
    // The head line: `label` in `label_colour`, then the clock in `clock_colour`.
    QLabel* make_head_line(const std::string& label, const std::string& label_colour, const std::string& clock,
                           const std::string& clock_colour);
    // The "关闭" button, which asks to close the card.
    QPushButton* make_close_button();
    // A button in the look of the close button.
    QPushButton* make_card_button(const QString& text, const QString& object_name);
    bool eventFilter(QObject* watched, QEvent* event) override;

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Json payload_;
    QColor accent_;
    bool revoked_ = false;
    bool marked_withdrawn_ = false;
    QLabel* head_ = nullptr;  // of an event card: the head line and the code, which a mark changes
    QLabel* code_ = nullptr;
    QString head_html_;
    bool close_hover_ = false;
    QString code_text_;
    QPushButton* copy_button_ = nullptr;
    QTimer* copied_timer_ = nullptr;
};

// The summary card above the stack: "另有 N 条未查看" and "全部关闭".
class OverflowCard : public FloatingCard {
    Q_OBJECT
public:
    OverflowCard(const Theme& theme, int count, QWidget* parent = nullptr);

    void set_count(int count);
    int count() const { return count_; }
    QRect clear_area() const;
    bool clear_hover() const { return clear_hover_; }

signals:
    void open_requested();
    void clear_requested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int count_ = 0;
    bool clear_hover_ = false;
};

// The stack of cards at the bottom right of the primary screen's available area. Cards
// stay until the user closes them; when the stack would not fit, the oldest fold into the
// summary card.
class ToastManager : public QObject {
    Q_OBJECT
public:
    using AreaProvider = std::function<QRect()>;

    using CardHandler = std::function<void(const Json& payload)>;

    explicit ToastManager(const Theme& theme, std::function<void()> on_open = {}, QObject* parent = nullptr);
    // A click on a card's body goes to `handler` with the card's record instead of `on_open`
    // (the summary card of folded cards still runs `on_open`).
    void set_card_handler(CardHandler handler);
    ~ToastManager() override;

    void show(const Json& payload);
    // A later event withdrew the event with this event_id: its card, open now or shown later, is
    // marked (Toast::mark_withdrawn).
    void mark_withdrawn(const std::string& event_id);
    void clear_all();
    // Cards built from now on are in `theme`, and every card on screen, the summary and the
    // outage card included, is drawn again in it, in its place and order, without a slide.
    void set_theme(const Theme& theme);

    // The card that says since when the stream is down: one at a time, placed like any card,
    // never folded. Showing it again while it is there brings its minutes and the countdown to
    // the receiver's next attempt (`retry_due`; nothing while one is under way) up to `now`.
    void show_outage(Instant since, Instant now, std::optional<Instant> retry_due = {});
    void close_outage();
    // The outage card on screen, or nullptr (never shown, closed by the user, or cleared).
    OutageCard* outage_card() const { return outage_; }

    int visible_count() const { return static_cast<int>(cards_.size()); }
    int overflow_count() const { return overflow_count_; }
    // Oldest (bottom) first.
    const std::vector<Toast*>& cards() const { return cards_; }
    OverflowCard* overflow_card() const { return overflow_; }

    // Where cards may go; the primary screen's available geometry unless replaced (tests
    // simulate a taskbar with it).
    void set_area_provider(AreaProvider provider);

    void dismiss(vorantis::Toast* card);

signals:
    // The outage card's "立即重连".
    void reconnect_requested();

private:
    struct Anchor {
        int x;
        int bottom;
    };
    QRect area() const;
    Anchor anchor() const;
    std::vector<int> heights() const;
    // A card of the payload in the current theme, marked when its event was withdrawn.
    Toast* make_card(const Json& payload) const;
    // The manager hears the card's requests.
    void wire(Toast* card);
    // Folds what must fold for the card, then slides it into the top slot.
    void push(Toast* card);
    void relayout();
    void sync_overflow();
    OverflowCard* make_overflow(int count);
    void adopt_outage(OutageCard* card);
    void open();
    void open_card(const Toast* card);

    const Theme* theme_;
    std::function<void()> on_open_;
    CardHandler card_handler_;
    AreaProvider area_provider_;
    std::vector<Toast*> cards_;
    OverflowCard* overflow_ = nullptr;
    OutageCard* outage_ = nullptr;  // also in cards_ while on screen
    int overflow_count_ = 0;
    std::unordered_set<std::string> withdrawn_;  // event_ids a later event withdrew
};

}  // namespace vorantis

#pragma once

#include <QDialog>

class QCheckBox;

namespace trelvane {
class RegistryStore;
}

namespace trelvane::gui {

// "Flatten embedded documents?" (dialog 137), asked when a presentation has embedded documents and
// the flatten mode is "Ask me". The result is Accepted for "&Yes" and Rejected for "&No", Escape
// and the close box. With "Don't ask me this question again" ticked, Yes stores "Flatten mode" 1
// and No stores 0, and dontAskAgain() becomes true; Escape and the close box store nothing.
// The caller remembers the answer for the rest of its job and, when dontAskAgain() is set, copies
// it into the settings record too.
class FlattenPromptDialog : public QDialog {
    Q_OBJECT

public:
    explicit FlattenPromptDialog(trelvane::RegistryStore& store, QWidget* parent = nullptr);

    bool dontAskAgain() const { return dontAskAgain_; }

public slots:
    void answerYes();
    void answerNo();
    // "More &Info": the About Embedded Documents box, owned by the prompt, without a nested loop.
    void showMoreInfo();

private:
    void storeAnswer(int flattenMode);

    trelvane::RegistryStore& store_;
    QCheckBox* dontAsk_ = nullptr;
    bool dontAskAgain_ = false;
};

} // namespace trelvane::gui

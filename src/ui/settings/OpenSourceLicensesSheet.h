#pragma once

#include <QDialog>

class LinkButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The notices of the open-source components the program uses, followed by the licence of the
// archive tool, with a link to the source of the archive library.
class OpenSourceLicensesSheet : public QDialog {
    Q_OBJECT
public:
    explicit OpenSourceLicensesSheet(QWidget* parent = nullptr);

    // The two licence files of the resources ("Assets/Licenses", else the resource root),
    // each trimmed, joined by a line of equals signs; a file that is missing or not UTF-8 is
    // left out, and without either the text of "licenses.loadFailed".
    static QString loadLicenseText();

    QString licenseText() const;
    LinkButton* sourceLink() const { return m_source; }
    QPushButton* closeButton() const { return m_close; }

    static constexpr int kWidth = 720;
    static constexpr int kHeight = 520;

signals:
    void sourceRequested(const QUrl& url);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* m_title = nullptr;
    LinkButton* m_source = nullptr;
    QPushButton* m_close = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_intro = nullptr;
};

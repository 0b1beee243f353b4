#pragma once

#include <QPointer>
#include <QWidget>

class ArchiveWorkspaceModel;
class ElidedLabel;
class FileManagerMenusBanner;
class LinkButton;
class OpenSourceLicensesSheet;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class SavedPasswordsSheet;
class SettingsAssociationTable;
class SettingsMenuPicker;
class SettingsToggleSection;

// The settings of the program in one scrolling column of cards: links, extraction, interface
// language, file association, the file-manager menus and saved passwords. It keeps no setting
// of its own: every control shows a property of the model and writes it back, or calls one of
// its operations. Its own state is which sheet is open and whether the format list is open.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(ArchiveWorkspaceModel* model, QWidget* parent = nullptr);
    ~SettingsPage() override;

    bool showingAssociationFormats() const { return m_showingAssociationFormats; }
    void setShowingAssociationFormats(bool shown);
    void showSavedPasswords();
    void showLicenses();
    SavedPasswordsSheet* savedPasswordsSheet() const;
    OpenSourceLicensesSheet* licensesSheet() const;

    QScrollArea* scrollArea() const { return m_scroll; }
    ElidedLabel* locationText() const { return m_location; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* chooseButton() const { return m_choose; }
    SettingsMenuPicker* behaviorPicker() const { return m_behavior; }
    SettingsMenuPicker* languagePicker() const { return m_language; }
    SettingsAssociationTable* associationTable() const { return m_associationTable; }
    LinkButton* applyAssociationButton() const { return m_applyAssociation; }
    LinkButton* expandButton() const { return m_expand; }
    SettingsToggleSection* extractSection() const { return m_extractSection; }
    SettingsToggleSection* compressSection() const { return m_compressSection; }
    FileManagerMenusBanner* banner() const { return m_banner; }
    QLabel* savedCountText() const { return m_savedCount; }
    QPushButton* viewPasswordsButton() const { return m_viewPasswords; }
    QPushButton* clearPasswordsButton() const { return m_clearPasswords; }
    // The links of the first card, in their order, the absent ones left out.
    QList<LinkButton*> visibleLinks() const;

    // How dim the file-manager menu items are while the menus cannot be used.
    static constexpr qreal kDisabledOpacity = 0.45;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildLinks();
    QWidget* buildExtraction();
    QWidget* buildLanguage();
    QWidget* buildAssociation();
    QWidget* buildContextMenu();
    QWidget* buildPasswords();

    void retranslate();
    void syncLocation();
    void syncBehavior();
    void syncLanguage();
    void syncContextMenu();
    void syncPasswords();
    void syncLinks();

    QPointer<ArchiveWorkspaceModel> m_model;
    bool m_showingAssociationFormats = false;
    QPointer<SavedPasswordsSheet> m_passwordsSheet;
    QPointer<OpenSourceLicensesSheet> m_licensesSheet;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_topBand = nullptr;
    QLabel* m_title = nullptr;

    LinkButton* m_terms = nullptr;
    LinkButton* m_privacy = nullptr;
    LinkButton* m_support = nullptr;
    LinkButton* m_licenses = nullptr;
    QString m_termsDocument;
    QString m_privacyDocument;

    QLabel* m_locationTitle = nullptr;
    ElidedLabel* m_location = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_choose = nullptr;
    QLabel* m_behaviorTitle = nullptr;
    SettingsMenuPicker* m_behavior = nullptr;

    QLabel* m_languageTitle = nullptr;
    SettingsMenuPicker* m_language = nullptr;
    QLabel* m_languageHint = nullptr;

    QLabel* m_associationTitle = nullptr;
    LinkButton* m_applyAssociation = nullptr;
    LinkButton* m_expand = nullptr;
    QLabel* m_associationDescription = nullptr;
    SettingsAssociationTable* m_associationTable = nullptr;

    QCheckBox* m_enableContextMenu = nullptr;
    QLabel* m_contextMenuHint = nullptr;
    FileManagerMenusBanner* m_banner = nullptr;
    SettingsToggleSection* m_extractSection = nullptr;
    SettingsToggleSection* m_compressSection = nullptr;
    QCheckBox* m_contextPreview = nullptr;
    QCheckBox* m_contextExtractCurrentFolder = nullptr;
    QCheckBox* m_contextCreateArchive = nullptr;
    QCheckBox* m_contextCompressCurrentFolder = nullptr;

    QCheckBox* m_saveExtractPasswords = nullptr;
    QCheckBox* m_saveCompressPasswords = nullptr;
    QLabel* m_savedTitle = nullptr;
    QLabel* m_savedCount = nullptr;
    QPushButton* m_viewPasswords = nullptr;
    QPushButton* m_clearPasswords = nullptr;
};

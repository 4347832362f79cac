/*
 * Builds the modal information window. The constructor fills a read-only, fixed-width memo with
 * every kind of info report line through a base report provider. The Copy button puts the memo's
 * text on the clipboard, running inside the GUI guard like the explorer's other handlers.
 */
#include "zqDruvInfoReportFrm.h"

#include "zqDruvCoreUtils.h"
#include "zqDruvDialogParts_p.h"
#include "zqGuiGuard.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int ClientWidth = 560;
constexpr int ClientHeight = 337;

} // namespace

TfrmDruvInfoReportZQ::TfrmDruvInfoReportZQ(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Information"));
    resize(ClientWidth, ClientHeight);

    memInfo = new QPlainTextEdit(this);
    memInfo->setObjectName(QStringLiteral("memInfo"));
    memInfo->setReadOnly(true);
    // The vertical scroll bar always shows, so the text area keeps the same width however long the
    // report is.
    memInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The report's rows line up in columns.
    memInfo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    btnCopyInfo = zqDruvDialogParts::NewButton(this, QStringLiteral("Copy"), "btnCopyInfo");
    connect(btnCopyInfo, &QPushButton::clicked, this, [this] { GuardGuiHandler(this, [this] { btnCopyInfoClick(); }); });
    QHBoxLayout* buttons = zqDruvDialogParts::NewButtonRow(*this, QStringLiteral("OK"), btnOk);
    // Index 1 puts Copy after the leading stretch and before OK.
    buttons->insertWidget(1, btnCopyInfo);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memInfo, 1);
    layout->addLayout(buttons);

    FormCreate();
}

void TfrmDruvInfoReportZQ::FormCreate()
{
    TDruvInfoReportProviderBaseZQ provider;
    QStringList lines;
    // The report is gathered as a list of lines and joined with newlines for the memo.
    TDruvInfoZQ::GetReport(lines, TDruvReportKindsZQ::All(), &provider);
    memInfo->setPlainText(lines.join(u'\n'));
}

void TfrmDruvInfoReportZQ::Execute()
{
    TfrmDruvInfoReportZQ form;
    // Focus goes to the default OK button, so Enter closes the window at once.
    form.btnOk->setFocus();
    GuiCenterOnScreen(form);
    GuiExecDialog(form);
}

void TfrmDruvInfoReportZQ::btnCopyInfoClick()
{
    QGuiApplication::clipboard()->setText(memInfo->toPlainText());
}

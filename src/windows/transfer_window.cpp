#include "windows/transfer_window.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr std::array<const char*, 6> kLineNames = {"file", "bytes", "blocks", "retries", "rate", "time left"};
} // namespace

TransferWindow::TransferWindow(std::function<void()> cancel, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      onCancel_(std::move(cancel))
{
    setObjectName(QStringLiteral("TransferWindow"));
    // The main window's close ends the program; this one never does.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Watched, not typed into: the keys stay with the main window, where Esc cancels.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (size_t i = 0; i < values_.size(); ++i) {
        values_[i] = new QLabel(this);
        values_[i]->setObjectName(QString::fromLatin1(kLineNames[i]));
        form->addRow(QString::fromLatin1(kLineNames[i]) + QLatin1Char(':'), values_[i]);
    }
    layout->addLayout(form);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    layout->addWidget(bar_);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("Cancel"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { onCancel_(); });
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    setMinimumWidth(360);
}

void TransferWindow::Show(const TransferFigures& figures)
{
    setWindowTitle(QString::fromStdString(figures.title));
    const std::array<const std::string*, 6> texts = {&figures.file,    &figures.bytes, &figures.blocks,
                                                     &figures.retries, &figures.rate,  &figures.left};
    for (size_t i = 0; i < values_.size(); ++i)
        values_[i]->setText(QString::fromStdString(*texts[i]));
    // An unknown total (XMODEM) shows a busy bar.
    bar_->setRange(0, figures.percent < 0 ? 0 : 100);
    bar_->setValue(std::max(0, figures.percent));
    if (!isVisible())
        show();
}

void TransferWindow::showEvent(QShowEvent* event)
{
    placement_.Showing(*this, *event);
    QWidget::showEvent(event);
}

void TransferWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window is the operator's cancel; the model closes it once the transfer has ended.
    event->ignore();
    onCancel_();
}

// The terminal's file transfers: the rows of the "file transfer" submenu,
// the link handed to the transfer and back, Esc and the end.
#include "core/terminal.h"

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "transfer/block_receiver.h"
#include "transfer/block_sender.h"
#include "core/zmodem_child.h"
#include "transfer/raw_sender.h"

#include <QFileInfo>
#include <QKeyEvent>

namespace {
const QString kAnyFileFilter = QStringLiteral("All Files (*.*)|*.*");

BlockProtocol BlockProtocolOf(TransferKind kind)
{
    switch (kind) {
    case TransferKind::Xmodem1K: return BlockProtocol::Xmodem1K;
    case TransferKind::Ymodem: return BlockProtocol::Ymodem;
    default: return BlockProtocol::Xmodem;
    }
}

std::vector<std::string> LocalPaths(const QStringList& files)
{
    std::vector<std::string> paths;
    for (const QString& file : files)
        paths.push_back(QFile::encodeName(file).toStdString());
    return paths;
}
} // namespace

bool ZmodemAvailable()
{
    return QFileInfo(QString::fromLatin1(kLrzszSz)).isExecutable() &&
           QFileInfo(QString::fromLatin1(kLrzszRz)).isExecutable();
}

QStringList Terminal::ChooseFilesToSend(bool many)
{
    const FileDialogOptions options{{}, kAnyFileFilter, fileFolder_.Current()};
    QStringList files;
    if (many) {
        files = dialogs_.OpenFileNames(options);
    } else if (const auto file = dialogs_.OpenFileName(options)) {
        files << *file;
    }
    if (!files.isEmpty())
        fileFolder_.Chose(files.first());
    return files;
}

std::optional<QString> Terminal::ChooseReceiveFolder()
{
    const auto chosen = dialogs_.ChooseFolder(QStringLiteral("Receive into folder"), fileFolder_.Current());
    if (chosen)
        fileFolder_.Chose(*chosen + QLatin1Char('/'));
    return chosen;
}

void Terminal::SendFiles(TransferKind kind)
{
    if (!LinkOnline() || PasteRunning() || transfer_.Running())
        return;
    const QStringList files = ChooseFilesToSend(kind == TransferKind::Ymodem || kind == TransferKind::Zmodem);
    if (files.isEmpty())
        return;
    const std::vector<std::string> paths = LocalPaths(files);
    const uint32_t bytesPerSecond = status_.LinkState == SerialOnline ? serial_.SerialBaud / 10 : 0;
    BeginTransfer(TransferTitle(kind, true), [&](TransferLink& link, Clock& clock) -> std::unique_ptr<Transfer> {
        if (kind == TransferKind::Raw)
            return std::make_unique<RawSender>(paths.front(), bytesPerSecond, link, clock);
        if (kind == TransferKind::Zmodem)
            return std::make_unique<ZmodemChild>(paths, std::string(), link, clock);
        return std::make_unique<BlockSender>(BlockProtocolOf(kind), paths, link, clock);
    });
}

void Terminal::ReceiveFiles(TransferKind kind)
{
    if (!LinkOnline() || PasteRunning() || transfer_.Running())
        return;
    QString folder;
    QString name;
    if (kind == TransferKind::Xmodem) {
        // XMODEM carries no name: the operator gives it, and with it the folder.
        const auto file = dialogs_.SaveFileName({{}, kAnyFileFilter, fileFolder_.Current()});
        if (!file)
            return;
        fileFolder_.Chose(*file);
        const QFileInfo info(*file);
        folder = info.absolutePath();
        name = info.fileName();
    } else if (const auto chosen = ChooseReceiveFolder()) {
        folder = *chosen;
    } else {
        return;
    }
    const std::string into = QFile::encodeName(folder).toStdString();
    const std::string xmodemName = QFile::encodeName(name).toStdString();
    BeginTransfer(TransferTitle(kind, false), [&](TransferLink& link, Clock& clock) -> std::unique_ptr<Transfer> {
        if (kind == TransferKind::Zmodem)
            return std::make_unique<ZmodemChild>(std::vector<std::string>(), into, link, clock);
        return std::make_unique<BlockReceiver>(kind == TransferKind::Ymodem, into, xmodemName, link, clock);
    });
}

void Terminal::BeginTransfer(std::string title, const TransferRun::Maker& make)
{
    // The link is the transfer's from the first byte on: a network link
    // hands its data bytes over as it reads them, the serial poll as it does.
    if (status_.LinkState == NetworkOnline)
        network_.DivertTo(&transfer_);
    transfer_.Begin(std::move(title), make);
    HandHeldBytesToTransfer();
}

void Terminal::HandHeldBytesToTransfer()
{
    if (!offer_.Holding() || !transfer_.Running())
        return;
    // The bytes held since a ZMODEM header are the link's next ones, so the
    // transfer's first: sz's ZRQINIT for our rz, rz's ZRINIT for our sz.
    std::string held;
    held.reserve(ring_.Count());
    for (uint32_t at = offer_.HeldFrom(); at != ring_.RingWrite; at = (at + 1) % ReceiveRing::kSize)
        held.push_back(static_cast<char>(ring_.RingBuffer[at]));
    ring_.RingWrite = offer_.HeldFrom(); // the bytes before the header are still the screen's
    // Begun from the menu while the question was out: it is void now.
    plan_.zmodemQuestionWithdrawn |= offer_.Now() == ZmodemOffer::State::Asking;
    offer_.Taken();
    // A session over within them leaves the rest to the screen.
    const size_t taken = transfer_.BytesReceived(held);
    ring_.RingPutBytes(reinterpret_cast<const uint8_t*>(held.data()) + taken, static_cast<uint32_t>(held.size() - taken));
}

bool Terminal::MayOfferZmodem() const
{
    return LinkOnline() && !transfer_.Running() && !PasteRunning() && !replay_.Running();
}

void Terminal::FollowZmodemOffer()
{
    switch (offer_.Follow(ring_, MayOfferZmodem())) {
    case ZmodemOffer::Turn::None: break;
    case ZmodemOffer::Turn::Ask:
        if (offer_.Started() == ZmodemStart::RemoteSends)
            plan_.zmodemQuestion = ParkedMessage{
                QStringLiteral("The far side is sending files by ZMODEM. Receive them?"),
                QStringLiteral("Yes asks for the folder to receive into. No shows what it sends on the screen, and "
                               "this is not asked again for 30 s.")};
        else
            plan_.zmodemQuestion = ParkedMessage{
                QStringLiteral("The far side is ready to receive files by ZMODEM. Send files?"),
                QStringLiteral("Yes asks for the files to send. No shows what it sends on the screen, and this is "
                               "not asked again for 30 s.")};
        break;
    case ZmodemOffer::Turn::Withdraw:
        plan_.zmodemQuestion.reset();
        plan_.zmodemQuestionWithdrawn = true;
        break;
    }
}

bool Terminal::StartOfferedZmodem(ZmodemStart started)
{
    const bool receiving = started == ZmodemStart::RemoteSends;
    std::vector<std::string> paths;
    std::string into;
    if (receiving) {
        const std::optional<QString> folder = ChooseReceiveFolder();
        if (!folder)
            return false;
        into = QFile::encodeName(*folder).toStdString();
    } else {
        paths = LocalPaths(ChooseFilesToSend(true));
        if (paths.empty())
            return false;
    }
    // The dialog ran the event loop: the far side may have given up, or the
    // link gone, meanwhile.
    if (offer_.Started() != started || !MayOfferZmodem())
        return false;
    BeginTransfer(TransferTitle(TransferKind::Zmodem, !receiving),
                  [&](TransferLink& link, Clock& clock) -> std::unique_ptr<Transfer> {
                      return std::make_unique<ZmodemChild>(paths, into, link, clock);
                  });
    return true;
}

WindowPlan Terminal::ZmodemAnswered(bool yes)
{
    const bool asked = offer_.Now() == ZmodemOffer::State::Asking;
    if (asked && yes)
        StartOfferedZmodem(offer_.Started());
    // No, nothing chosen, or a transfer that could not start: the held
    // bytes are the screen's.
    if (asked && offer_.Holding())
        offer_.Decline();
    RepaintLayers();
    AfterInput();
    return TakePlan();
}

void Terminal::TransferEnded(const Transfer& ended, const std::string& title)
{
    network_.DivertTo(nullptr);
    // Parked as a link's failure is: the drain shows it once no other box is
    // open. None of them ends the connection.
    if (!ended.Message().empty())
        status_.PendingErrorText.Set(QString::fromStdString(title + ": " + ended.Message()));
    Wake();
}

std::optional<size_t> Terminal::WriteTransferBytes(std::string_view bytes)
{
    if (status_.LinkState == SerialOnline)
        return serial_.SerialWriteSome(bytes);
    if (!WriteLink(bytes))
        return std::nullopt;
    return bytes.size();
}

void Terminal::FollowTransferLink()
{
    if (transfer_.Running() && status_.LinkState == Offline)
        transfer_.LinkLost();
}

WindowPlan Terminal::CancelTransfer()
{
    transfer_.Cancel();
    AfterInput();
    return TakePlan();
}

bool Terminal::TransferKey(const QKeyEvent& event)
{
    if (event.key() != Qt::Key_Escape || event.isAutoRepeat())
        return true;
    const QString question = QStringLiteral("Cancel the %1?").arg(QString::fromStdString(transfer_.Title()));
    if (dialogs_.MessageDlg(question, MsgType::Confirmation, MsgButtons::YesNo,
                            QStringLiteral("The far side is told; a file received so far is kept as NAME.part.")) ==
        MsgResult::Yes)
        transfer_.Cancel();
    return true;
}

std::optional<TransferFigures> Terminal::TransferShown() const
{
    const Transfer* running = transfer_.Current();
    if (!running)
        return std::nullopt;
    return FiguresOf(transfer_.Title(), running->Progress(), clock_.GetTickCount());
}

#include "link/usb_watch.h"

#include <QString>

TUSBcheckThread::TUSBcheckThread(LinkStatus& status, SerialLink& serial) : status_(status), serial_(serial) {}

TUSBcheckThread::~TUSBcheckThread()
{
    Stop();
}

void TUSBcheckThread::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void TUSBcheckThread::HandOver()
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        handedOver_ = true;
    }
    // Started at the first port handed over: most sessions never pull an
    // adapter out, and a thread made and joined with every terminal costs
    // more than the rest of a terminal's start.
    if (!thread_.joinable())
        thread_ = std::thread([this] { Execute(); });
    wake_.notify_all();
}

void TUSBcheckThread::Execute()
{
    // Asleep until a port is handed over: an idle program is not woken ten
    // times a second to find nothing to do.
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || handedOver_; });
            if (stopping_)
                return;
            handedOver_ = false;
        }
        if (status_.LinkState == SerialCheck)
            CheckPort();
    }
}

void TUSBcheckThread::CheckPort()
{
    // Held from the look at LinkState to the last store, so that the GUI
    // thread's opening or closing of the port, and the Offline it sets with
    // that, can neither meet the test nor be undone by it.
    std::lock_guard lock(serial_.PortLock());
    if (status_.LinkState != SerialCheck)
        return;
    if (serial_.SerialRevalidate()) {
        status_.LinkState = SerialOnline;
        return;
    }
    serial_.SerialClose();
    serial_.MarkAdapterLost();
    status_.PendingErrorText.Set(QStringLiteral("Serial I/O error: USB port unplugged"), serial_.UnpluggedHelp());
    status_.LinkState = Offline;
}

UsbWatch::UsbWatch(LinkStatus& status, SerialLink& serial, Clock& clock)
    : status_(status), clock_(clock), USBcheckThread(status, serial)
{
    Timer4.setSingleShot(true);
    Timer4.setTimerType(Qt::PreciseTimer);
    Timer4.setInterval(static_cast<int>(kQuietMs));
    QObject::connect(&Timer4, &QTimer::timeout, &Timer4, [this] { Timer4Timer(); });
}

UsbWatch::~UsbWatch()
{
    Stop();
}

void UsbWatch::DeviceChanged()
{
    reportWaiting_ = true;
    lastReportTick_ = clock_.GetTickCount();
    Timer4.start(static_cast<int>(kQuietMs));
}

void UsbWatch::Timer4Timer()
{
    if (!reportWaiting_)
        return;
    // The timer and the program's tick are different clocks; trust the tick.
    const uint64_t quiet = clock_.MsSince(lastReportTick_);
    if (quiet < kQuietMs) {
        Timer4.start(static_cast<int>(kQuietMs - quiet));
        return;
    }
    reportWaiting_ = false;
    Timer4.stop();
    int32_t online = SerialOnline;
    if (status_.LinkState.compare_exchange_strong(online, SerialCheck))
        USBcheckThread.HandOver();
}

// Notices a USB serial adapter being pulled out while its port is open: after
// device-change reports have stopped for 200 ms the link is taken out of use,
// and a worker thread tests whether the port still takes its own settings.
#pragma once

#include "base/link_status.h"
#include "link/serial_link.h"
#include "platform/clock.h"

#include <QTimer>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// The worker: every 100 ms it looks whether the GUI thread has handed it the
// port (SerialCheck), and if so re-validates it and hands it back, or closes it.
class TUSBcheckThread {
public:
    TUSBcheckThread(LinkStatus& status, SerialLink& serial);
    ~TUSBcheckThread();
    TUSBcheckThread(const TUSBcheckThread&) = delete;
    TUSBcheckThread& operator=(const TUSBcheckThread&) = delete;

    // Ends the loop and joins the thread; a test in progress is finished first.
    void Stop();
    // The port is SerialCheck now: the thread checks it (started by the
    // first hand-over; none after Stop).
    void HandOver();

private:
    void Execute();
    void CheckPort();

    LinkStatus& status_;
    SerialLink& serial_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool handedOver_ = false;
    std::thread thread_; // HandOver and Stop only, both on the GUI thread
};

class UsbWatch {
public:
    static constexpr uint32_t kQuietMs = 200;

    // The worker thread starts when the first port is handed to it.
    UsbWatch(LinkStatus& status, SerialLink& serial, Clock& clock);
    ~UsbWatch();
    UsbWatch(const UsbWatch&) = delete;
    UsbWatch& operator=(const UsbWatch&) = delete;

    // A device arrived or left: the quiet time starts anew.
    void DeviceChanged();
    // Timer4's handler: once the quiet time has passed on the clock, hands an
    // online serial port to the worker. Called early, it waits for the rest.
    void Timer4Timer();
    void Stop() { USBcheckThread.Stop(); }

    // The one-shot that ends the quiet time; runs only while a report waits.
    QTimer Timer4;

private:
    LinkStatus& status_;
    Clock& clock_;
    bool reportWaiting_ = false;
    uint32_t lastReportTick_ = 0;
    TUSBcheckThread USBcheckThread;
};

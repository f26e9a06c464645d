#include "host/win32/pool_threads.hpp"

#include <windows.h>

#include <objbase.h>

#include <functional>
#include <utility>

#include "host/win32/webview_care.hpp"

namespace tavro::host::win32 {
namespace {

using Step = std::function<void()>;

// The calling thread in the multithreaded apartment while the holder lives. A pool thread may
// be in it already (then this only counts once more) or, by another caller, in a
// single-threaded one, which serves WIC as well and is left as it is.
class ComApartment {
 public:
  ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

struct Job {
  Step work;
  Step back;
};

void run_with_com(Step& work) {
  const ComApartment apartment;
  work();
  work = nullptr;  // what it held goes while the apartment is open
}

void CALLBACK run_job(PTP_CALLBACK_INSTANCE, void* data) {
  const std::unique_ptr<Job> job(static_cast<Job*>(data));
  run_with_com(job->work);
  run_on_ui_thread(std::move(job->back));
}

class PoolThreads final : public OffThread {
 public:
  void run(Step work, Step back) override {
    auto job = std::make_unique<Job>(Job{std::move(work), std::move(back)});
    if (::TrySubmitThreadpoolCallback(run_job, job.get(), nullptr)) {
      job.release();  // the worker's now
      return;
    }
    // No pool thread to be had: the work here, the way back still a later turn of the loop.
    run_with_com(job->work);
    run_on_ui_thread(std::move(job->back));
  }
};

}  // namespace

std::unique_ptr<OffThread> pool_threads() {
  return std::make_unique<PoolThreads>();
}

}  // namespace tavro::host::win32

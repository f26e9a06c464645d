#pragma once
// The stand-in's engine: what a scenario step can make it do. Each method raises the events the
// real engine raises for that happening, on the UI thread, and logs what the program answered.

#include "standin.hpp"

namespace standin {

class Engine {
 public:
  virtual ~Engine() = default;
  virtual HWND parent() const = 0;
  virtual void navigation(const std::string& url, COREWEBVIEW2_WEB_ERROR_STATUS status,
                          bool success) = 0;
  virtual void document_created() = 0;
  virtual void frame_created(const std::string& name) = 0;
  // `files`: the message's additional objects, a path (a File) or null each.
  virtual void message(bool child_frame, const std::string& source, const json& message,
                       const json& files) = 0;
  virtual void resource(const std::string& method, const std::string& url,
                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
  virtual void new_window(const std::string& uri, bool user_initiated) = 0;
  virtual void download(const std::string& uri) = 0;
  virtual void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) = 0;
  // A right click offering the named entries (the engine's item names, "copy", "saveAs"...).
  virtual void context_menu(const std::vector<std::string>& entries, bool editable,
                            bool selection) = 0;
  // The address of the program's last Navigate ("" before any).
  virtual std::string navigated() const = 0;
  // The engine's state now: settings, bounds, visibility, zoom, background, drops, document.
  virtual json report() const = 0;
  // Live mode: the page runs in the browser (live.hpp).
  virtual bool live() const = 0;
  // Live: runs `script` in the top document; its value is logged as `evaluated`.
  virtual void evaluate(const std::string& script) = 0;
  // Live: a left click at (x, y) of the view, through its window.
  virtual void click(int x, int y) = 0;
};

// The environment CreateCoreWebView2EnvironmentWithOptions completes with.
ComPtr<ICoreWebView2Environment> make_environment();

}  // namespace standin

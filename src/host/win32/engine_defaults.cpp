#include "host/win32/engine_defaults.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>

#include <wrl/client.h>

namespace tavro::host::win32 {
namespace {

using Microsoft::WRL::ComPtr;

bool devtools_requested() {
  const char* value = std::getenv("TAVRO_DEVTOOLS");
  return value != nullptr && std::string_view(value) == "1";
}

// The numbers of a dotted version, up to four; the channel suffix (" beta") ends the reading.
std::array<unsigned long, 4> version_numbers(std::wstring_view text) {
  std::array<unsigned long, 4> out{};
  std::size_t at = 0;
  for (auto& number : out) {
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
      number = number * 10 + static_cast<unsigned long>(text[at] - L'0');
      ++at;
    }
    if (at >= text.size() || text[at] != L'.') break;
    ++at;
  }
  return out;
}

// The engine's names of the editing entries (its English labels in lower camel case).
constexpr std::array<std::wstring_view, 10> kEditingEntries = {
    L"cut",  L"copy", L"paste", L"pasteAsPlainText", L"pasteAndMatchStyle", L"selectAll",
    L"undo", L"redo", L"emoji", L"spellCheck"};

bool is_editing_entry(ICoreWebView2ContextMenuItem* item) {
  LPWSTR name = nullptr;
  if (FAILED(item->get_Name(&name)) || name == nullptr) return false;
  const std::wstring_view text(name);
  const bool editing = std::ranges::find(kEditingEntries, text) != kEditingEntries.end();
  ::CoTaskMemFree(name);
  return editing;
}

}  // namespace

HRESULT keep_editing_entries(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  UINT32 count = 0;
  if (FAILED(args->get_MenuItems(&items)) || FAILED(items->get_Count(&count))) return S_OK;
  for (UINT32 i = count; i-- > 0;) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->GetValueAtIndex(i, &item)) || !is_editing_entry(item.Get())) {
      items->RemoveValueAtIndex(i);
    }
  }
  if (SUCCEEDED(items->get_Count(&count)) && count == 0) args->put_Handled(TRUE);
  return S_OK;
}

void apply_engine_settings(ICoreWebView2* webview) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(webview->get_Settings(&settings))) return;
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreDevToolsEnabled(devtools_requested() ? TRUE : FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  // Each later settings interface only on a runtime that has it.
  if (ComPtr<ICoreWebView2Settings3> settings3; SUCCEEDED(settings.As(&settings3))) {
    settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  if (ComPtr<ICoreWebView2Settings5> settings5; SUCCEEDED(settings.As(&settings5))) {
    settings5->put_IsPinchZoomEnabled(FALSE);
  }
  if (ComPtr<ICoreWebView2Settings6> settings6; SUCCEEDED(settings.As(&settings6))) {
    settings6->put_IsSwipeNavigationEnabled(FALSE);
  }
}

void apply_controller_defaults(ICoreWebView2Controller* controller) {
  if (ComPtr<ICoreWebView2Controller2> controller2;
      SUCCEEDED(controller->QueryInterface(__uuidof(ICoreWebView2Controller2), &controller2))) {
    controller2->put_DefaultBackgroundColor(
        COREWEBVIEW2_COLOR{255, GetRValue(kBackdrop), GetGValue(kBackdrop), GetBValue(kBackdrop)});
  }
  if (ComPtr<ICoreWebView2Controller4> controller4;
      SUCCEEDED(controller->QueryInterface(__uuidof(ICoreWebView2Controller4), &controller4))) {
    controller4->put_AllowExternalDrop(TRUE);  // the engine's default, said once and for all
  }
  controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

bool runtime_older_than_target(std::wstring_view installed) {
  return version_numbers(installed) < version_numbers(TAVRO_WEBVIEW2_TARGET_VERSION);
}

const wchar_t* target_runtime_version() {
  return TAVRO_WEBVIEW2_TARGET_VERSION;
}

}  // namespace tavro::host::win32

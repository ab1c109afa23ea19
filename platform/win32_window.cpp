/*
 * Implements the Win32 status window: a captioned top-level window holding a static label and two
 * owner-drawn static controls, the status line and the warning band. Create registers the class,
 * reads the screen's dpi, makes the fonts and controls, and stores `this` in the window's user
 * data so the static WindowProcedure can reach the instance. SetStatus and SetWarningLine change a
 * control's text and then call LayOut, which measures with the same font that DrawTextArea later
 * draws with, so the heights it gives match what is painted. Messages reach WindowProcedure when
 * PumpMessages dispatches them; it turns WM_QUIT into a stop request.
 */
#include "platform/win32_window.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/wrap_text.h"
#include "platform/status_window.h"
#include "platform/win32_text.h"

namespace keldrun {
namespace {

using status_window::kClientHeight;
using status_window::kClientWidth;
using status_window::kLabelHeight;
using status_window::kLabelWidth;
using status_window::kLabelX;
using status_window::kLabelY;
using status_window::kTextPadding;

// Registered in Create and unregistered in the destructor.
constexpr wchar_t kWindowClass[] = L"KeldrunStatusWindow";
// The ids let GetDlgItem and SetDlgItemTextW find the two owner-drawn controls, and let
// DrawTextArea tell them apart through CtlID.
constexpr int kStatusLineId = 101;
constexpr int kWarningId = 102;
constexpr status_window::StatusAreaMargins kMargins = status_window::kWin32Margins;
// Shown in the status line and logged once the user closes the window.
constexpr wchar_t kClosingText[] =
    L"Keldrun wird beendet, sobald die laufende Runde abgeschlossen ist.";

COLORREF ColourOf(status_window::Rgb colour) { return RGB(colour.red, colour.green, colour.blue); }

std::wstring WindowText(HWND control) {
  // One extra character for the terminator GetWindowTextW writes; the resize below drops it by
  // keeping only the count it copied, and a negative result is clamped to an empty string.
  std::wstring text(static_cast<std::size_t>(std::max(GetWindowTextLengthW(control), 0)) + 1,
                    L'\0');
  text.resize(static_cast<std::size_t>(
      std::max(GetWindowTextW(control, text.data(), static_cast<int>(text.size())), 0)));
  return text;
}

// Widths as drawn in the font selected into `dc`.
MeasureText MeasureIn(HDC dc) {
  // The lambda keeps `dc`, so it may only be used while that DC is valid and holds the font to be
  // measured.
  return [dc](std::string_view piece) {
    const std::wstring wide = DisplayText(piece);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.data(), static_cast<int>(wide.size()), &size);
    return static_cast<int>(size.cx);
  };
}

int LineHeight(HDC dc) {
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // At least 1, because DrawTextArea and LayOut divide by it; a failed GetTextMetricsW leaves
  // tmHeight at 0.
  return std::max(static_cast<int>(metrics.tmHeight), 1);
}

}  // namespace

Win32Window::Win32Window(StopRequest request_stop, Log log)
    : request_stop_(request_stop), log_(std::move(log)) {}

Win32Window::~Win32Window() {
  if (window_ != nullptr) {
    DestroyWindow(window_);
    // Dispatches what is still queued for this thread after the window's destruction, while the
    // object still exists.
    PumpMessages(request_stop_);
  }
  UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr));
  if (label_font_ != nullptr) DeleteObject(label_font_);
  if (status_font_ != nullptr) DeleteObject(status_font_);
}

// MulDiv rounds: 100 pixels at 144 dpi become 150, and at 96 dpi the value is unchanged.
int Win32Window::Scaled(int pixels) const { return MulDiv(pixels, pixels_per_inch_, 96); }

HGDIOBJ Win32Window::TextFont() const {
  // Falls back to the stock GUI font when the system's message font could not be created.
  return status_font_ != nullptr ? status_font_ : GetStockObject(DEFAULT_GUI_FONT);
}

bool Win32Window::Create() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = WindowProcedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  if (RegisterClassW(&window_class) == 0) return false;

  // The manifest declares the program DPI-aware, so Windows draws it
  // unscaled: the layout is in pixels at 96 dpi and grows with the screen's
  // dpi.
  const HDC screen = GetDC(nullptr);
  // Without a screen DC the dpi stays 96, which makes Scaled return its argument unchanged.
  pixels_per_inch_ = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame{0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
  // Grows the rectangle by caption and borders for this style, so the client area comes out at
  // exactly the scaled size.
  AdjustWindowRect(&frame, style, FALSE);
  window_ = CreateWindowExW(0, kWindowClass, DisplayText(status_window::kCaption).c_str(), style,
                            CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                            frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
  if (window_ == nullptr) return false;
  // Messages that arrive before this point, such as those sent during CreateWindowExW, find no
  // instance in the user data, which is why WindowProcedure checks for nullptr.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

  // A negative height asks for the character height in points converted to pixels: 8 points at 96
  // dpi give MulDiv(8, 96, 72) = 11, passed as -11.
  label_font_ =
      CreateFontW(-MulDiv(status_window::kLabelPoints, pixels_per_inch_, 72), 0, 0, 0, FW_NORMAL,
                  FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  // If this fails, status_font_ stays null and TextFont supplies the stock font instead.
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    status_font_ = CreateFontIndirectW(&metrics.lfMessageFont);
  }
  // SS_NOPREFIX: "&" is a character like any other, not the mark of a
  // keyboard shortcut. The warning and the status line are drawn by
  // DrawTextArea (SS_OWNERDRAW), which wraps long paths anywhere.
  label_ = CreateWindowExW(0, L"STATIC", DisplayText(status_window::kLabelText).c_str(),
                           WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, Scaled(kLabelX),
                           Scaled(kLabelY), Scaled(kLabelWidth), Scaled(kLabelHeight), window_,
                           nullptr, instance, nullptr);
  // Without its own font the label keeps the control's default one.
  if (label_ != nullptr && label_font_ != nullptr) {
    SendMessageW(label_, WM_SETFONT, reinterpret_cast<WPARAM>(label_font_), FALSE);
  }
  // Both controls start at height 0 and the warning band hidden; LayOut sizes them and shows the
  // band once it has text.
  for (const int id : {kStatusLineId, kWarningId}) {
    const DWORD visible = id == kStatusLineId ? WS_VISIBLE : 0;
    const HWND control =
        CreateWindowExW(0, L"STATIC", L"", WS_CHILD | visible | SS_OWNERDRAW | SS_NOPREFIX,
                        Scaled(kLabelX), 0, Scaled(kLabelWidth), 0, window_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (control != nullptr) {
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(TextFont()), FALSE);
    }
  }
  // Laid out before the window is shown, so the first paint already has the final geometry.
  LayOut();
  ::ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  return true;
}

void Win32Window::SetStatus(const std::wstring& text) {
  // Before a successful Create there is no window, and the text is dropped.
  if (window_ == nullptr) return;
  SetDlgItemTextW(window_, kStatusLineId, text.c_str());
  LayOut();
}

void Win32Window::SetWarningLine(const std::wstring& line) {
  if (window_ == nullptr) return;
  SetDlgItemTextW(window_, kWarningId, line.c_str());
  LayOut();
}

void Win32Window::PumpMessages(StopRequest request_stop) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // WM_QUIT is never dispatched: it only requests the stop, and the loop goes on draining the
    // queue.
    if (message.message == WM_QUIT) {
      request_stop("WM_QUIT");
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM w_param,
                                              LPARAM l_param) {
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    // Returning 0 without DefWindowProcW keeps the window from being destroyed; it only requests
    // the stop and shows and logs the closing text.
    case WM_CLOSE:
      // The window stays until the program ends, which happens once the
      // running cycle is complete.
      if (self == nullptr) return 0;
      self->request_stop_(status_window::kClosedReason);
      SetDlgItemTextW(window, kStatusLineId, kClosingText);
      self->log_(kClosingText);
      self->LayOut();
      return 0;
    case WM_DRAWITEM:
      // Owner-drawn controls send this to their parent; TRUE tells Windows the item has been
      // drawn.
      DrawTextArea(*reinterpret_cast<const DRAWITEMSTRUCT*>(l_param));
      return TRUE;
    case WM_ENDSESSION:
      // A nonzero w_param means the session really ends rather than the end being cancelled.
      if (w_param && self != nullptr) self->request_stop_("Windows-Sitzung endet");
      return 0;
    default:
      return DefWindowProcW(window, message, w_param, l_param);
  }
}

// Draws the warning or the status line: the control's text as it is, with
// TextOutW, which knows no "&" prefixes, wrapped to the control's width
// and cut to its height with an ellipsis.
void Win32Window::DrawTextArea(const DRAWITEMSTRUCT& item) {
  const bool warning = item.CtlID == kWarningId;
  const HDC dc = item.hDC;
  const RECT area = item.rcItem;
  // The warning's brush is created for each paint and deleted right after the fill, while the
  // system colour brush is shared and must not be deleted.
  const HBRUSH background = warning ? CreateSolidBrush(ColourOf(status_window::kWarningBackground))
                                    : GetSysColorBrush(COLOR_BTNFACE);
  FillRect(dc, &area, background);
  if (warning) DeleteObject(background);
  // This is the font given to the control by WM_SETFONT in Create, the same TextFont that LayOut
  // measures with.
  const HGDIOBJ old_font =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, warning ? ColourOf(status_window::kWarningText) : GetSysColor(COLOR_BTNTEXT));
  const int line_height = LineHeight(dc);
  // Padding is taken off both sides, leaving the width the wrapped lines may fill.
  const int width = area.right - area.left - 2 * kTextPadding;
  int top = area.top;
  // The text goes from UTF-16 to UTF-8 for WrapText and back through DisplayText for drawing; the
  // line limit is the whole lines that fit, e.g. 50 pixels with 16-pixel lines allow 3.
  for (const std::string& line :
       WrapText(Utf8FromWide(WindowText(item.hwndItem)), width,
                static_cast<std::size_t>((area.bottom - area.top) / line_height), MeasureIn(dc))) {
    const std::wstring wide = DisplayText(line);
    TextOutW(dc, area.left + kTextPadding, top, wide.data(), static_cast<int>(wide.size()));
    top += line_height;
  }
  // Restores the DC's previous font before Windows takes the DC back.
  SelectObject(dc, old_font);
}

// The label keeps its whole box without a warning and shrinks to its line of
// text with one; the warning band and the status line share the rest as
// status_window::DivideStatusArea says, the status line drawing what its
// height holds.
void Win32Window::LayOut() {
  if (window_ == nullptr) return;
  const HWND warning = GetDlgItem(window_, kWarningId);
  const HWND status = GetDlgItem(window_, kStatusLineId);
  const std::string warning_line = Utf8FromWide(WindowText(warning));
  const HDC dc = GetDC(window_);
  // Without a DC the controls keep their previous sizes.
  if (dc == nullptr) return;
  int label_height = Scaled(kLabelHeight);
  // With a warning the label shrinks to one line of its own font, but never grows past its box.
  if (!warning_line.empty() && label_font_ != nullptr) {
    const HGDIOBJ old = SelectObject(dc, label_font_);
    label_height = std::min(LineHeight(dc), Scaled(kLabelHeight));
    SelectObject(dc, old);
  }
  const HGDIOBJ old = SelectObject(dc, TextFont());
  const int line_height = LineHeight(dc);
  // The text area starts under the label, with a different margin depending on whether a warning
  // is shown.
  const int top = Scaled(kLabelY) + label_height +
                  Scaled(warning_line.empty() ? kMargins.above_status : kMargins.above_warning);
  // The area ends the bottom margin above the client area's bottom edge.
  const int area_height = Scaled(kClientHeight - kMargins.below) - top;
  // At least one line, even when the area is shorter than a line.
  const std::size_t capacity = static_cast<std::size_t>(std::max(area_height / line_height, 1));
  const int text_width = Scaled(kLabelWidth) - 2 * kTextPadding;
  // DivideStatusArea says how many lines the warning takes; the band is that many lines high and
  // the status line gets the rest of the area.
  const int warning_height = static_cast<int>(status_window::DivideStatusArea(
                                                  warning_line, Utf8FromWide(WindowText(status)),
                                                  text_width, capacity, MeasureIn(dc))
                                                  .warning.size()) *
                             line_height;
  SelectObject(dc, old);
  ReleaseDC(window_, dc);
  MoveWindow(label_, Scaled(kLabelX), Scaled(kLabelY), Scaled(kLabelWidth), label_height, TRUE);
  MoveWindow(warning, Scaled(kLabelX), top, Scaled(kLabelWidth), warning_height, TRUE);
  ::ShowWindow(warning, warning_line.empty() ? SW_HIDE : SW_SHOWNA);
  MoveWindow(status, Scaled(kLabelX), top + warning_height, Scaled(kLabelWidth),
             area_height - warning_height, TRUE);
  // Both are repainted because their drawn text depends on their sizes as well as their texts.
  InvalidateRect(status, nullptr, TRUE);
  InvalidateRect(warning, nullptr, TRUE);
}

}  // namespace keldrun

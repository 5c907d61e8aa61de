#pragma once
// The controls a form is made of. Every text a control shows is plain text (the browser puts it
// in as text); only HTMLFrame and map popups take HTML, as TrustedHtml.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Control.h"
#include "Html.h"
#include "RowModel.h"
#include "Session.h"

namespace qv::ui {

class Label : public Control {
 public:
  Label(Form& form, std::string name, Control* parent = nullptr);
  std::string Caption() const { return GetString("caption"); }
  void SetCaption(std::string caption) { Set("caption", std::move(caption)); }
  // An icon's CSS classes shown before the caption ("fas fa-check-circle"); empty: none.
  void SetIcon(std::string cssClasses) { Set("icon", std::move(cssClasses)); }
  std::string Icon() const { return GetString("icon"); }
  void SetBold(bool bold) { Set("bold", bold); }
  bool Bold() const { return GetBool("bold"); }
};

class Button : public Control {
 public:
  Button(Form& form, std::string name, Control* parent = nullptr);
  std::string Caption() const { return GetString("caption"); }
  void SetCaption(std::string caption) { Set("caption", std::move(caption)); }
  // An icon's CSS classes shown before the caption ("fa fa-sign-in-alt").
  void SetIcon(std::string cssClasses) { Set("icon", std::move(cssClasses)); }
};

enum class EditKind { Text, Number, Date, Password, Mask };

// A button shown inside an edit (search, clear); clicking it raises "trigger" with {button},
// its number in the order added.
struct EditTrigger {
  std::string icon;  // CSS classes ("fas fa-search")
  std::string hint;
  bool visible = true;
};

// A one-line edit. Date edits hold their text as "dd/mm/yyyy"; number edits accept a decimal
// comma.
class Edit : public Control {
 public:
  Edit(Form& form, std::string name, Control* parent = nullptr, EditKind kind = EditKind::Text);
  Edit(Form& form, std::string name, EditKind kind, Control* parent = nullptr);
  EditKind InputKind() const { return kind_; }
  std::string Text() const { return GetString("text"); }
  void SetText(std::string text) { Set("text", std::move(text)); }
  bool ReadOnly() const { return GetBool("readOnly"); }
  void SetReadOnly(bool readOnly) { Set("readOnly", readOnly); }
  void SetPlaceholder(std::string text) { Set("placeholder", std::move(text)); }
  // The most characters the edit takes (0: no limit); longer text from the browser is cut to it
  // before it is kept.
  void SetMaxLength(int length) { Set("maxLength", length); }
  // A jQuery mask pattern ("00/00/0000", "(00) 00000-0000").
  void SetInputMask(std::string pattern) { Set("mask", std::move(pattern)); }
  // Selects the whole text when the edit gets the focus.
  void SetSelectOnFocus(bool select) { Set("selectOnFocus", select); }
  // Only these characters can be typed (control keys always pass); empty: any. The browser's
  // filter only helps the user: the server checks what arrives.
  void SetAllowedKeys(std::string characters) { Set("allowedKeys", std::move(characters)); }
  std::optional<double> Number() const;
  // Text in a number edit that is not a number (empty text is no number, not unreadable).
  bool NumberUnreadable() const { return !Text().empty() && !Number(); }
  struct Date { int year, month, day; };
  std::optional<Date> DateValue() const;
  void SetDate(int year, int month, int day);
  // Trigger buttons: AddTrigger returns the button's number; only a shown button can be raised.
  int AddTrigger(const EditTrigger& trigger);
  void SetTriggerVisible(int button, bool visible);
  bool TriggerVisible(int button) const;
  int TriggerCount() const { return static_cast<int>(Get("triggers").size()); }
  void OnTrigger(std::function<void(int button)> handler);
  // Letters show and are kept in upper case, also when the browser sends them otherwise.
  void SetUpperCase(bool upper) { Set("upperCase", upper); }
  // Any key but Enter (which stays ev::KeyPress) raises ev::OtherKey with its code.
  void OnOtherKey(std::function<void(int key)> handler);
  // The text, once typing pauses (the browser waits a moment after the last key released).
  void OnKeyUp(std::function<void()> handler);

 protected:
  bool TakeUserValue(const Json& value) override;
  bool CheckEvent(Event& event) override;

 private:
  EditKind kind_;
};

class Memo : public Control {
 public:
  Memo(Form& form, std::string name, Control* parent = nullptr);
  std::string Text() const { return GetString("text"); }
  void SetText(std::string text) { Set("text", std::move(text)); }
  std::vector<std::string> Lines() const;
  void AddLine(const std::string& line);
  void Clear() { SetText(""); }
  bool ReadOnly() const { return GetBool("readOnly"); }
  void SetReadOnly(bool readOnly) { Set("readOnly", readOnly); }

 protected:
  bool TakeUserValue(const Json& value) override;
};

class CheckBox : public Control {
 public:
  CheckBox(Form& form, std::string name, Control* parent = nullptr);
  bool Checked() const { return GetBool("checked"); }
  void SetChecked(bool checked) { Set("checked", checked); }
  std::string Caption() const { return GetString("caption"); }
  void SetCaption(std::string caption) { Set("caption", std::move(caption)); }

 protected:
  bool TakeUserValue(const Json& value) override;
};

// Shared by the controls that show a list of texts with one chosen item.
class ItemList : public Control {
 public:
  ItemList(Form& form, std::string name, std::string kind, Control* parent);
  std::vector<std::string> Items() const;
  void SetItems(const std::vector<std::string>& items);
  void AddItem(const std::string& item);
  void ClearItems();
  int Count() const;
  std::string Item(int index) const;
  int ItemIndex() const { return GetInt("itemIndex", -1); }
  void SetItemIndex(int index);
  // The text of the chosen item (empty when none).
  std::string Selected() const { return Item(ItemIndex()); }

 protected:
  bool TakeUserValue(const Json& value) override;
  bool CheckEvent(Event& event) override;  // an "index" parameter must name an item
};

class RadioGroup : public ItemList {
 public:
  RadioGroup(Form& form, std::string name, Control* parent = nullptr);
  std::string Caption() const { return GetString("caption"); }
  void SetCaption(std::string caption) { Set("caption", std::move(caption)); }
  void SetColumns(int columns) { Set("columns", columns); }
};

class ListBox : public ItemList {
 public:
  ListBox(Form& form, std::string name, Control* parent = nullptr);
  // The list keeps its last line in view: when it is drawn, when lines are added and when it comes
  // into view (a log whose newest line is the last).
  void SetShowsLast(bool showsLast) { Set("showsLast", showsLast); }
};

// A drop-down list; editable combos also take free text.
class ComboBox : public ItemList {
 public:
  ComboBox(Form& form, std::string name, Control* parent = nullptr);
  void SetEditable(bool editable) { Set("editable", editable); }
  // The chosen item's text, or the typed text of an editable combo.
  std::string Text() const;
  void SetText(std::string text);

 protected:
  bool TakeUserValue(const Json& value) override;
};

class Image : public Control {
 public:
  Image(Form& form, std::string name, Control* parent = nullptr);
  std::string Src() const { return GetString("src"); }
  void SetSrc(std::string url) { Set("src", std::move(url)); }
};

// A container (panel, scroll box, container panel).
class Panel : public Control {
 public:
  Panel(Form& form, std::string name, Control* parent = nullptr);
  std::string Caption() const { return GetString("caption"); }
  void SetCaption(std::string caption) { Set("caption", std::move(caption)); }
};

class TabSheet;

class PageControl : public Control {
 public:
  PageControl(Form& form, std::string name, Control* parent = nullptr);
  int ActivePageIndex() const { return GetInt("activePage", 0); }
  void SetActivePage(int index);
  void SetActivePage(const TabSheet& page);
  TabSheet* ActivePage() const;
  void SetTabBarVisible(bool visible) { Set("tabBar", visible); }
  // The tab sheets inside this control, in the order of creation.
  std::vector<TabSheet*> Pages() const;

 protected:
  bool TakeUserValue(const Json& value) override;
};

class TabSheet : public Control {
 public:
  TabSheet(Form& form, std::string name, PageControl& pages, std::string caption = {});
  std::string Caption() const { return GetString("caption"); }
  void SetCaption(std::string caption) { Set("caption", std::move(caption)); }
  // An icon's CSS classes shown on the tab before the caption.
  void SetIcon(std::string cssClasses) { Set("icon", std::move(cssClasses)); }
  std::string Icon() const { return GetString("icon"); }
  // Hides only the tab: the page still shows, and takes events, while it is the active one.
  void SetTabVisible(bool visible) { Set("tabVisible", visible); }
};

enum class Align { Left, Center, Right };

struct GridColumn {
  std::string title;
  int width = 0;              // pixels; 0 lets the page decide
  bool visible = true;        // a hidden column's texts stay on the server
  bool bold = false;
  Align align = Align::Left;
  bool action = false;        // each cell is a link raising "action" with {row, column}
  std::string icon;           // CSS classes of an icon shown before each cell's text
};

namespace ev {
inline constexpr const char* Action = "action";  // grid action cells, params {row, column}
inline constexpr const char* Page = "page";      // grid pager, params {page}
}  // namespace ev

// Rows of texts read from a RowModel with one selected row. Rows are numbered over the whole
// model; a paged grid sends one page, and click, double-click and action carry {row} (and
// {column}), which must lie on the page handed out.
class Grid : public Control {
 public:
  Grid(Form& form, std::string name, Control* parent = nullptr);
  void SetColumns(const std::vector<GridColumn>& columns);
  // Rows of texts kept by the grid (no keys).
  void SetRows(const std::vector<std::vector<std::string>>& rows);
  void AddRow(const std::vector<std::string>& cells);
  // The rows to show from now on; the grid goes back to the first page.
  void SetModel(std::shared_ptr<const RowModel> model);
  const RowModel& Model() const { return *model_; }
  void Clear();
  int RowCount() const;
  std::string Cell(int row, int column) const;
  std::string Key(int row) const;
  int SelectedRow() const { return GetInt("selected", -1); }
  void SetSelectedRow(int row);
  // Rows per page (0, the default: every row); the pager's buttons raise "page".
  void SetPageSize(int rows);
  int PageSize() const { return GetInt("pageSize", 0); }
  int Page() const { return GetInt("page", 0); }
  int PageCount() const;
  void SetPage(int page);
  // A first column numbering the rows over all pages (1, 2, ...).
  void SetRowNumbers(bool on) { Set("rowNumbers", on); }
  // The empty text shown when there are no rows.
  void SetEmptyText(std::string text) { Set("emptyText", std::move(text)); }

  // Typed binders: the handler gets the (checked) row; Key(row) names its record.
  void OnRowClick(std::function<void(int row)> f);
  void OnRowDblClick(std::function<void(int row)> f);
  void OnAction(std::function<void(int row, int column)> f);

  // Check boxes in front of the rows (multi-select). Ticks are kept by key, in the order they
  // were made, whatever model or page is shown later. Off: single select without boxes, no ticks.
  void SetCheckable(bool on);
  bool Checkable() const { return GetBool("checkable"); }
  const std::vector<std::string>& CheckedKeys() const { return checked_; }
  void ClearChecks();
  // Runs after the user ticked or cleared a row's box.
  void OnSelectionChange(std::function<void()> f) { selectionChange_ = std::move(f); }

 protected:
  bool TakeUserValue(const Json& value) override;
  bool CheckEvent(Event& event) override;

 private:
  void Tick(int row, bool checked);
  void SendChecks();
  std::vector<std::string> checked_;
  std::function<void()> selectionChange_;

  bool OnPage(long long row) const;
  int FirstRow() const { return PageSize() > 0 ? Page() * PageSize() : 0; }
  Json RowTexts(int row) const;
  void SendPage();

  std::vector<GridColumn> columns_;
  std::shared_ptr<const RowModel> model_;
  std::shared_ptr<TextRows> own_;  // the model of SetRows/AddRow
};

// Trusted HTML plus named events: an element carrying AjaxAttributes(name, params) raises event
// `name` with those parameters; OnAjax receives every such event.
class HTMLFrame : public Control {
 public:
  HTMLFrame(Form& form, std::string name, Control* parent = nullptr);
  std::string Html() const { return GetString("html"); }
  void SetHtml(const TrustedHtml& html) { Set("html", html.html); }
  void OnAjax(Handler handler) { On("*", std::move(handler)); }

 protected:
  const Handler* FindHandler(std::string_view event) const override;
};

class URLFrame : public Control {
 public:
  URLFrame(Form& form, std::string name, Control* parent = nullptr);
  std::string Url() const { return GetString("url"); }
  void SetUrl(std::string url) { Set("url", std::move(url)); }
};

// MapMarker(3, -15.6, -56.1).Popup(TrustedHtml("<b> R$10,00</b>")).Opened()
struct MapMarker {
  MapMarker(int id, double lat, double lng) : id(id), lat(lat), lng(lng) {}
  MapMarker& Popup(TrustedHtml html) { popup = std::move(html); return *this; }
  MapMarker& Icon(std::string url) { icon = std::move(url); return *this; }
  MapMarker& Title(std::string text) { title = std::move(text); return *this; }
  MapMarker& Opened() { openPopup = true; return *this; }
  MapMarker& LeftOutOfFit() { fit = false; return *this; }

  int id;
  double lat;
  double lng;
  TrustedHtml popup;
  std::string icon;        // image address; empty: the map's default marker
  std::string title;       // the marker's alternative text
  bool openPopup = false;  // the popup opens as soon as the marker appears
  bool fit = true;         // counts when the map brings its markers into view (SetFitMarkers)
};

struct TileLayer {
  std::string caption;
  std::string url;  // with {z}/{x}/{y} (and {s})
  std::string attribution;
  int maxZoom = 19;
  std::string subdomains;  // "abc"; empty: none
};

// A Leaflet map: centre, zoom, tile layers and markers are state; events mapclick and
// maprightclick carry {lat, lng} (and the screen's {x, y}), markerclick and markerdblclick {id}.
class Map : public Control {
 public:
  Map(Form& form, std::string name, Control* parent = nullptr);
  void SetCenter(double lat, double lng);
  double CenterLat() const;
  double CenterLng() const;
  int Zoom() const { return GetInt("zoom", 12); }
  void SetZoom(int zoom) { Set("zoom", zoom); }
  // Above 0: whenever the centre or the markers change, the browser keeps the centre and takes the
  // closest zoom, up to this one, at which every marker lies inside the map and clear of its controls.
  void SetFitMarkers(int maxZoom) { Set("fitMarkers", maxZoom); }
  void SetLayers(const std::vector<TileLayer>& layers);
  void SetDrawTools(bool on) { Set("drawTools", on); }
  void AddMarker(const MapMarker& marker);
  bool RemoveMarker(int id);
  void ClearMarkers() { Set("markers", Json::array()); }
  bool HasMarker(int id) const;
  int MarkerCount() const;
  void OpenPopup(int id);

 protected:
  bool CheckEvent(Event& event) override;
};

// A chart drawn in the browser from a configuration object passed through unchanged.
class Chart : public Control {
 public:
  Chart(Form& form, std::string name, Control* parent = nullptr);
  const Json& Config() const { return Get("config"); }
  void SetConfig(Json config) { Set("config", std::move(config)); }
};

// A browser-driven timer: the browser raises "timer" `interval` ms after the previous answer,
// while the timer is enabled and its form is shown. Enabling or setting the interval starts the
// period anew.
class Timer : public Control {
 public:
  Timer(Form& form, std::string name, Control* parent = nullptr);
  int Interval() const { return GetInt("interval", 1000); }
  void SetInterval(int milliseconds);
  void SetEnabled(bool enabled) override;
  void OnTimer(Handler handler) { On(ev::Timer, std::move(handler)); }
  bool ReachableBehindModal() const override { return true; }

 protected:
  bool MayReceive(const Event& event) const override;

 private:
  void Restart();
};

class ProgressBar : public Control {
 public:
  ProgressBar(Form& form, std::string name, Control* parent = nullptr);
  int Position() const { return GetInt("position"); }
  void SetPosition(int position) { Set("position", position); }
  void SetMax(int max) { Set("max", max); }
  void SetText(std::string text) { Set("text", std::move(text)); }
};

// A right-click menu: Popup() opens it at a screen position; choosing an item raises "click"
// with {item} (its name).
class PopupMenu : public Control {
 public:
  PopupMenu(Form& form, std::string name, Control* parent = nullptr);
  void AddItem(const std::string& name, const std::string& caption, bool enabled = true);
  void SetItemEnabled(const std::string& name, bool enabled);
  void Popup(int x, int y);

 protected:
  bool MayReceive(const Event& event) const override;
  bool CheckEvent(Event& event) override;
};

// A sweet-alert dialog designed on a form. Show() sends it with its current settings and tag;
// the user's answer comes back as "confirm" or "cancel" with {tag} (the tag it was shown with,
// kept by the server), and Tag holds that tag again while the handler runs.
class SweetAlert : public Control {
 public:
  SweetAlert(Form& form, std::string name, Control* parent = nullptr);
  std::string Title;
  std::string Text;
  AlertType Type = AlertType::Info;
  std::string ConfirmButtonText = "OK";
  std::string CancelButtonText = "Cancel";
  bool ShowCancelButton = false;
  bool ShowConfirmButton = true;  // without any button the dialog closes by Esc or a click outside
  bool ShowCloseButton = false;
  bool ShowLoaderOnConfirm = false;
  bool FocusCancel = false;         // the cancel button has the focus when the dialog opens
  std::string ConfirmButtonColor;   // CSS colour ("#CC0000"); empty: the theme's
  int Padding = 0;
  TrustedHtml Html;  // the body as HTML, in place of Text
  // What the next showing is about (a record's key), kept on the server with that dialog: its
  // answer carries it as "subject", so a dialog acts on its own record even when another showing
  // came after it. Never sent to the browser.
  Json Subject;

  void Show();
  void OnConfirm(Handler handler) { On(ev::Confirm, std::move(handler)); }
  void OnCancel(Handler handler) { On(ev::Cancel, std::move(handler)); }
  bool SentToBrowser() const override { return false; }
  bool ReachableBehindModal() const override { return true; }  // only its open dialogs answer

 protected:
  bool MayReceive(const Event& event) const override;
  bool CheckEvent(Event& event) override;

 private:
  struct Shown {
    int tag;
    Json subject;
  };
  std::map<long long, Shown> open_;  // ticket -> the dialogs awaiting an answer
};

}  // namespace qv::ui

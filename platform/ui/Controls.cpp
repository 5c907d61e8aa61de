/*
 * Implements the concrete controls on the Control property bag. Each constructor seeds the
 * properties the browser needs, setters go through Set or Append so only changes are sent, and
 * each kind overrides TakeUserValue and CheckEvent to decide which browser values and event
 * parameters it accepts. Lists, grids and page controls check indexes against their current
 * contents. The grid draws its rows from a RowModel a page at a time and keeps ticks by row key.
 * Focus, map popups, popup menus and dialogs go out as one-off session commands, and SweetAlert
 * keeps each shown dialog by ticket so its answer is accepted once.
 */
#include "Controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "Form.h"
#include "platform/text/Utf8.h"

namespace qv::ui {

namespace {

// -1 means no selection and passes; e.g. with count 3, the integers -1 to 2 pass, while 3 or a
// float such as 2.0 fail.
bool IsIndexIn(const Json& value, int count) {
  return value.is_number_integer() && value.get<long long>() >= -1 && value.get<long long>() < count;
}

// The name the browser gets as the edit's type property; Text and any other value give "text".
const char* EditKindName(EditKind kind) {
  switch (kind) {
    case EditKind::Number: return "number";
    case EditKind::Date: return "date";
    case EditKind::Password: return "password";
    case EditKind::Mask: return "mask";
    case EditKind::Text: break;
  }
  return "text";
}

}  // namespace

Label::Label(Form& form, std::string name, Control* parent) : Control(form, std::move(name), "label", parent) {}

Button::Button(Form& form, std::string name, Control* parent) : Control(form, std::move(name), "button", parent) {}

// --- Edit ---

Edit::Edit(Form& form, std::string name, EditKind kind, Control* parent) : Edit(form, std::move(name), parent, kind) {}

Edit::Edit(Form& form, std::string name, Control* parent, EditKind kind)
    : Control(form, std::move(name), "edit", parent), kind_(kind) {
  // Both go through Set, so the first response carries them.
  Set("type", EditKindName(kind));
  Set("text", "");
}

bool Edit::TakeUserValue(const Json& value) {
  if (!value.is_string()) return false;
  const auto& typed = value.get_ref<const std::string&>();
  // A maxLength of 0 or unset means no limit.
  const int maxLength = GetInt("maxLength");
  // Length is counted in characters through the text helpers rather than in bytes; e.g. maxLength
  // 3 and "abcde" keep "abc".
  std::string kept = maxLength > 0 && qv::text::CharCount(typed) > static_cast<std::size_t>(maxLength)
                         ? qv::text::FirstChars(typed, maxLength)
                         : typed;
  if (GetBool("upperCase")) kept = qv::text::UpperCase(kept);
  // Only a trimmed or uppercased value is marked dirty; an unchanged one is stored through
  // SetFromBrowser and not echoed.
  if (kept != typed) {
    Set("text", std::move(kept));  // the browser shows what is kept
    return true;
  }
  SetFromBrowser("text", value);
  return true;
}

std::optional<double> Edit::Number() const {
  std::string text = Text();
  if (text.find(',') != std::string::npos) {  // "1.234,56": points group thousands
    // E.g. "1.234,56" becomes "1234.56"; a text without a comma keeps its points as decimals, so
    // "1.5" reads as 1.5.
    std::erase(text, '.');
    std::replace(text.begin(), text.end(), ',', '.');
  }
  if (text.empty()) return std::nullopt;
  std::istringstream in(text);
  // The classic locale keeps the point as the decimal separator whatever the global locale is.
  in.imbue(std::locale::classic());
  double value = 0;
  // Trailing text such as "12abc", a failed parse, infinity or NaN give nullopt.
  if (!(in >> value) || !in.eof() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<Edit::Date> Edit::DateValue() const {
  int day = 0, month = 0, year = 0;
  char tail = 0;
  // Reads day/month/year; the extra %c catches any character after the year, which makes the count
  // 4 and refuses the text.
  if (std::sscanf(Text().c_str(), "%2d/%2d/%4d%c", &day, &month, &year, &tail) != 3) return std::nullopt;
  // Checks only ranges: month 1 to 12, day 1 to 31 and year from 1.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1) return std::nullopt;
  return Date{year, month, day};
}

void Edit::SetDate(int year, int month, int day) {
  char text[16];
  // Writes day/month/year zero-padded, the layout DateValue reads.
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", day, month, year);
  SetText(text);
}

int Edit::AddTrigger(const EditTrigger& t) {
  // Appended, so adding a trigger sends only the new item; its index is the new count minus one.
  Append("triggers", {{"icon", t.icon}, {"hint", t.hint}, {"visible", t.visible}});
  return TriggerCount() - 1;
}

void Edit::SetTriggerVisible(int button, bool visible) {
  if (button < 0 || button >= TriggerCount()) return;
  // Edits a copy of the whole list and Set sends it whole, which also drops any queued appended
  // triggers.
  Json triggers = Get("triggers");
  triggers[button]["visible"] = visible;
  Set("triggers", std::move(triggers));
}

bool Edit::TriggerVisible(int button) const {
  // A button outside the list counts as hidden.
  return button >= 0 && button < TriggerCount() && Get("triggers")[button]["visible"] == true;
}

void Edit::OnTrigger(std::function<void(int button)> handler) {
  // Dispatch runs CheckEvent first, which requires an integer button, so the optional holds a
  // value here.
  On(ev::Trigger, [handler = std::move(handler)](const Event& e) { handler(static_cast<int>(*e.Int("button"))); });
}

void Edit::OnOtherKey(std::function<void(int key)> handler) {
  // CheckEvent has already required a positive integer key.
  On(ev::OtherKey, [handler = std::move(handler)](const Event& e) { handler(static_cast<int>(*e.Int("key"))); });
}

void Edit::OnKeyUp(std::function<void()> handler) {
  On(ev::KeyUp, [handler = std::move(handler)](const Event&) { handler(); });
}

bool Edit::CheckEvent(Event& event) {
  if (event.name == ev::OtherKey) {
    auto key = event.Int("key");
    // Enter (13) is refused here, as are missing or non-positive keys.
    return key && *key > 0 && *key != 13;
  }
  if (event.name != ev::Trigger) return true;
  auto button = event.Int("button");
  // Events for hidden or nonexistent buttons are refused, so only a trigger the user can see can
  // fire.
  return button && TriggerVisible(static_cast<int>(*button));
}

// --- Memo ---

Memo::Memo(Form& form, std::string name, Control* parent) : Control(form, std::move(name), "memo", parent) {
  Set("text", "");
}

std::vector<std::string> Memo::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(Text());
  // Splits on newlines; a trailing newline adds no empty last line and an empty text gives no
  // lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void Memo::AddLine(const std::string& line) {
  std::string text = Text();
  // Joins with a newline, so the first line added to an empty memo has none before it.
  SetText(text.empty() ? line : text + "\n" + line);
}

bool Memo::TakeUserValue(const Json& value) {
  if (!value.is_string()) return false;
  SetFromBrowser("text", value);
  return true;
}

// --- CheckBox ---

CheckBox::CheckBox(Form& form, std::string name, Control* parent)
    : Control(form, std::move(name), "checkbox", parent) {
  Set("checked", false);
}

bool CheckBox::TakeUserValue(const Json& value) {
  if (!value.is_boolean()) return false;
  SetFromBrowser("checked", value);
  return true;
}

// --- lists ---

ItemList::ItemList(Form& form, std::string name, std::string kind, Control* parent)
    : Control(form, std::move(name), std::move(kind), parent) {
  // Both go through Set, so the first response carries an empty list and no selection.
  Set("items", Json::array());
  Set("itemIndex", -1);
}

std::vector<std::string> ItemList::Items() const { return Get("items").get<std::vector<std::string>>(); }

void ItemList::SetItems(const std::vector<std::string>& items) {
  Set("items", items);
  // Keeps the index inside the new list; e.g. index 4 with three new items becomes -1.
  if (ItemIndex() >= Count()) SetItemIndex(-1);
}

// Grows in place through Append; the selection stays valid because the list only grows.
void ItemList::AddItem(const std::string& item) { Append("items", item); }

void ItemList::ClearItems() { SetItems({}); }

int ItemList::Count() const { return static_cast<int>(Get("items").size()); }

std::string ItemList::Item(int index) const {
  return index >= 0 && index < Count() ? Get("items")[index].get<std::string>() : std::string();
}

// An index outside the list selects nothing (-1).
void ItemList::SetItemIndex(int index) { Set("itemIndex", index >= 0 && index < Count() ? index : -1); }

bool ItemList::TakeUserValue(const Json& value) {
  if (!IsIndexIn(value, Count())) return false;
  // Stored as the browser sent it, so an accepted selection is not sent back.
  SetFromBrowser("itemIndex", value);
  return true;
}

bool ItemList::CheckEvent(Event& event) {
  auto it = event.params.find("index");
  // An event without an index passes; one with an index must name an existing item, and -1 is
  // refused.
  return it == event.params.end() || (IsIndexIn(*it, Count()) && it->get<int>() >= 0);
}

RadioGroup::RadioGroup(Form& form, std::string name, Control* parent)
    : ItemList(form, std::move(name), "radiogroup", parent) {}

ListBox::ListBox(Form& form, std::string name, Control* parent) : ItemList(form, std::move(name), "listbox", parent) {}

ComboBox::ComboBox(Form& form, std::string name, Control* parent)
    : ItemList(form, std::move(name), "combobox", parent) {}

std::string ComboBox::Text() const {
  // An editable combo with no item chosen shows its free text; otherwise the text is what Selected
  // returns.
  return GetBool("editable") && ItemIndex() < 0 ? GetString("text") : Selected();
}

void ComboBox::SetText(std::string text) {
  auto items = Items();
  auto it = std::find(items.begin(), items.end(), text);
  // Selects the first item equal to the text, or -1 when none matches.
  SetItemIndex(it == items.end() ? -1 : static_cast<int>(it - items.begin()));
  Set("text", std::move(text));
}

bool ComboBox::TakeUserValue(const Json& value) {
  // A non-string value is an item index and goes through the list's rules.
  if (!value.is_string()) return ItemList::TakeUserValue(value);
  if (!GetBool("editable")) return false;
  SetFromBrowser("text", value);
  // Free text means no item is selected.
  SetFromBrowser("itemIndex", -1);
  return true;
}

Image::Image(Form& form, std::string name, Control* parent) : Control(form, std::move(name), "image", parent) {}

Panel::Panel(Form& form, std::string name, Control* parent) : Control(form, std::move(name), "panel", parent) {}

// --- pages ---

PageControl::PageControl(Form& form, std::string name, Control* parent)
    : Control(form, std::move(name), "pagecontrol", parent) {
  Set("activePage", 0);
}

std::vector<TabSheet*> PageControl::Pages() const {
  // Looked up on the form, so run-time sheets come and go without a list to keep.
  std::vector<TabSheet*> pages;
  // Pages keep the order of the form's Controls, so page indexes follow that order.
  for (Control* c : Owner().Controls())
    if (c->Parent() == this)
      if (auto* page = dynamic_cast<TabSheet*>(c)) pages.push_back(page);
  return pages;
}

void PageControl::SetActivePage(int index) {
  // An index outside the pages is ignored and the active page stays.
  if (index >= 0 && index < static_cast<int>(Pages().size())) Set("activePage", index);
}

void PageControl::SetActivePage(const TabSheet& page) {
  auto pages = Pages();
  auto it = std::find(pages.begin(), pages.end(), &page);
  // A sheet of another page control is ignored.
  if (it != pages.end()) SetActivePage(static_cast<int>(it - pages.begin()));
}

TabSheet* PageControl::ActivePage() const {
  auto pages = Pages();
  int index = ActivePageIndex();
  return index >= 0 && index < static_cast<int>(pages.size()) ? pages[index] : nullptr;
}

bool PageControl::TakeUserValue(const Json& value) {
  // The user can only reach a page whose tab is shown and enabled.
  auto pages = Pages();
  if (!value.is_number_integer()) return false;
  long long index = value.get<long long>();
  if (index < 0 || index >= static_cast<long long>(pages.size())) return false;
  // Checks the sheet's own flags only, not those of its ancestors.
  if (!pages[index]->Visible() || !pages[index]->Enabled()) return false;
  SetFromBrowser("activePage", value);
  return true;
}

TabSheet::TabSheet(Form& form, std::string name, PageControl& pages, std::string caption)
    : Control(form, std::move(name), "tabsheet", &pages) {
  Set("caption", std::move(caption));
}

// --- Grid ---

namespace {

const char* AlignName(Align align) {
  switch (align) {
    case Align::Center: return "center";
    case Align::Right: return "right";
    case Align::Left: break;
  }
  return "left";
}

}  // namespace

Grid::Grid(Form& form, std::string name, Control* parent)
    : Control(form, std::move(name), "grid", parent), model_(std::make_shared<TextRows>()) {
  Set("columns", Json::array());
  Set("rows", Json::array());
  Set("firstRow", 0);
  Set("rowCount", 0);
  Set("selected", -1);
  // Paging and ticking are handled by the grid itself; binding them lets the runtime send these
  // events. A missing page means page 0.
  On(ev::Page, [this](const Event& e) { SetPage(static_cast<int>(e.Int("page").value_or(0))); });
  // CheckEvent has already required an integer row and a boolean checked.
  On(ev::Check, [this](const Event& e) { Tick(static_cast<int>(*e.Int("row")), e.params["checked"].get<bool>()); });
}

void Grid::SetColumns(const std::vector<GridColumn>& columns) {
  columns_ = columns;
  Json list = Json::array();
  for (int index = 0; index < static_cast<int>(columns.size()); ++index) {
    const GridColumn& c = columns[index];
    // Hidden columns are not sent; an action column carries its model index, so events name model
    // columns.
    if (!c.visible) continue;
    Json column = {{"title", c.title}, {"width", c.width}};
    if (c.bold) column["bold"] = true;
    if (c.align != Align::Left) column["align"] = AlignName(c.align);
    if (c.action) column["action"] = index;  // the model's column, which the event names
    if (!c.icon.empty()) column["icon"] = c.icon;
    list.push_back(std::move(column));
  }
  Set("columns", std::move(list));
  // Rows are resent because the visible columns decide which cells each row carries.
  SendPage();
}

void Grid::SetRows(const std::vector<std::vector<std::string>>& rows) {
  own_ = std::make_shared<TextRows>(rows);
  SetModel(own_);
}

void Grid::AddRow(const std::vector<std::string>& cells) {
  // When the grid shows an outside model, it switches to a new empty text model of its own and
  // that model's rows are no longer shown.
  if (!own_ || model_ != own_) {
    own_ = std::make_shared<TextRows>();
    model_ = own_;
  }
  own_->Add(cells);
  // Sent on every add, so a paged grid's browser side knows the new total.
  Set("rowCount", RowCount());
  // An unpaged grid grows in place, so rows added one at a time stay linear.
  if (PageSize() == 0) Append("rows", RowTexts(RowCount() - 1));
  else SendPage();
}

void Grid::SetModel(std::shared_ptr<const RowModel> model) {
  // A null model stands for an empty one.
  model_ = model ? std::move(model) : std::make_shared<TextRows>();
  // An outside model releases the grid's own rows, so a later AddRow starts afresh.
  if (model_ != own_) own_.reset();
  // A new model always shows its first page.
  Set("page", 0);
  // A selection past the new rows is cleared.
  if (SelectedRow() >= RowCount()) Set("selected", -1);
  SendPage();
}

void Grid::Clear() { SetRows({}); }

int Grid::RowCount() const { return model_->RowCount(); }

std::string Grid::Cell(int row, int column) const {
  if (row < 0 || row >= RowCount()) return {};
  return model_->Text(row, column);
}

std::string Grid::Key(int row) const { return row >= 0 && row < RowCount() ? model_->Key(row) : std::string(); }

void Grid::SetSelectedRow(int row) { Set("selected", row >= 0 && row < RowCount() ? row : -1); }

void Grid::SetPageSize(int rows) {
  // A negative size becomes 0, which means unpaged.
  Set("pageSize", std::max(0, rows));
  Set("page", 0);
  SendPage();
}

int Grid::PageCount() const {
  const int size = PageSize();
  if (size == 0) return 1;
  // Rounds up with at least one page; e.g. 25 rows in pages of 10 give 3 pages, and 0 rows give 1.
  return std::max(1, (RowCount() + size - 1) / size);
}

void Grid::SetPage(int page) {
  // Out-of-range pages are clamped, e.g. page 7 of 3 becomes page 2.
  page = std::clamp(page, 0, PageCount() - 1);
  Set("page", page);
  SendPage();
}

void Grid::OnRowClick(std::function<void(int)> f) {
  On(ev::Click, [f = std::move(f)](const Event& e) { f(static_cast<int>(*e.Int("row"))); });
}

void Grid::OnRowDblClick(std::function<void(int)> f) {
  On(ev::DblClick, [f = std::move(f)](const Event& e) { f(static_cast<int>(*e.Int("row"))); });
}

void Grid::OnAction(std::function<void(int, int)> f) {
  On(ev::Action, [f = std::move(f)](const Event& e) {
    f(static_cast<int>(*e.Int("row")), static_cast<int>(*e.Int("column")));
  });
}

void Grid::SetCheckable(bool on) {
  Set("checkable", on);
  // Turning ticking off also clears the ticks and the rows shown as ticked.
  if (!on) ClearChecks();
}

void Grid::ClearChecks() {
  checked_.clear();
  SendChecks();
}

// Only the row ticked changes in the rows shown as ticked, so a tick in a long grid stays quick.
void Grid::Tick(int row, bool checked) {
  // Ticks are kept by row key, while checkedRows holds only the ticked row indexes of the current
  // page.
  const std::string key = Key(row);
  const auto it = std::find(checked_.begin(), checked_.end(), key);
  Json rows = Get("checkedRows");
  if (checked && it == checked_.end()) {
    checked_.push_back(key);
    rows.push_back(row);
  }
  if (!checked && it != checked_.end()) {
    checked_.erase(it);
    rows.erase(std::remove(rows.begin(), rows.end(), Json(row)), rows.end());
  }
  Set("checkedRows", std::move(rows));
  // Called after every accepted tick, including one that changed nothing.
  if (selectionChange_) selectionChange_();
}

// The rows of the page whose keys are ticked.
void Grid::SendChecks() {
  Json rows = Json::array();
  if (!checked_.empty()) {
    // A set makes each key lookup logarithmic in the number of ticks.
    const std::set<std::string> keys(checked_.begin(), checked_.end());
    const int first = FirstRow();
    // An unpaged grid scans every row; a paged one scans only its page.
    const int end = PageSize() > 0 ? std::min(RowCount(), first + PageSize()) : RowCount();
    for (int r = first; r < end; ++r)
      if (keys.count(model_->Key(r))) rows.push_back(r);
  }
  Set("checkedRows", std::move(rows));
}

bool Grid::OnPage(long long row) const {
  // E.g. first row 20, page size 10 and 25 rows give rows 20 to 24.
  const int end = PageSize() > 0 ? std::min(RowCount(), FirstRow() + PageSize()) : RowCount();
  return row >= FirstRow() && row < end;
}

// The texts of the visible columns; without columns, every text of the row.
Json Grid::RowTexts(int row) const {
  Json cells = Json::array();
  if (columns_.empty()) {
    // Without columns only a text model can give a whole row; any other model gives an empty row.
    if (const auto* rows = dynamic_cast<const TextRows*>(model_.get())) return rows->Row(row);
    return cells;
  }
  for (int c = 0; c < static_cast<int>(columns_.size()); ++c)
    if (columns_[c].visible) cells.push_back(model_->Text(row, c));
  return cells;
}

void Grid::SendPage() {
  const int first = FirstRow();
  const int end = PageSize() > 0 ? std::min(RowCount(), first + PageSize()) : RowCount();
  Json rows = Json::array();
  for (int r = first; r < end; ++r) rows.push_back(RowTexts(r));
  Set("firstRow", first);
  Set("rowCount", RowCount());
  Set("rows", std::move(rows));
  // The page's rows changed, so the ticked rows among them are recomputed.
  SendChecks();
}

bool Grid::TakeUserValue(const Json& value) {
  if (!IsIndexIn(value, RowCount())) return false;
  // A selection off the current page is refused; -1 passes.
  if (value.get<long long>() >= 0 && !OnPage(value.get<long long>())) return false;
  SetFromBrowser("selected", value);
  return true;
}

bool Grid::CheckEvent(Event& event) {
  if (event.name == ev::Page) {
    const auto page = event.Int("page");
    // Paging events are refused on an unpaged grid.
    return PageSize() > 0 && page && *page >= 0 && *page < PageCount();
  }
  if (event.name == ev::Check) {
    const auto row = event.Int("row");
    const auto checked = event.params.find("checked");
    // A row without a key can't be ticked, since ticks are stored by key.
    return Checkable() && row && OnPage(*row) && checked != event.params.end() && checked->is_boolean() &&
           !Key(static_cast<int>(*row)).empty();
  }
  if (event.name != ev::Click && event.name != ev::DblClick && event.name != ev::Action) return true;
  const auto row = event.Int("row");
  // Clicks and actions must name a row on the current page.
  if (!row || !OnPage(*row)) return false;
  if (event.name != ev::Action) return true;
  const auto column = event.Int("column");
  // The column is the model index the grid sent as `action`, and it must still be a visible action
  // column.
  return column && *column >= 0 && *column < static_cast<int>(columns_.size()) && columns_[*column].action &&
         columns_[*column].visible;
}

// --- frames ---

HTMLFrame::HTMLFrame(Form& form, std::string name, Control* parent)
    : Control(form, std::move(name), "htmlframe", parent) {}

const Handler* HTMLFrame::FindHandler(std::string_view event) const {
  // A handler bound to "*" catches any event that has no exact handler.
  if (const Handler* exact = Control::FindHandler(event)) return exact;
  return Control::FindHandler("*");
}

URLFrame::URLFrame(Form& form, std::string name, Control* parent)
    : Control(form, std::move(name), "urlframe", parent) {}

// --- Map ---

Map::Map(Form& form, std::string name, Control* parent) : Control(form, std::move(name), "map", parent) {
  // Set as [lat, lng], the order CenterLat and CenterLng read.
  Set("center", Json::array({0.0, 0.0}));
  Set("zoom", 12);
  Set("markers", Json::array());
  Set("layers", Json::array());
}

void Map::SetCenter(double lat, double lng) { Set("center", Json::array({lat, lng})); }
double Map::CenterLat() const { return Get("center")[0].get<double>(); }
double Map::CenterLng() const { return Get("center")[1].get<double>(); }

void Map::SetLayers(const std::vector<TileLayer>& layers) {
  Json list = Json::array();
  for (const auto& l : layers)
    list.push_back({{"caption", l.caption},
                    {"url", l.url},
                    {"attribution", l.attribution},
                    {"maxZoom", l.maxZoom},
                    {"subdomains", l.subdomains}});
  Set("layers", std::move(list));
}

void Map::AddMarker(const MapMarker& m) {
  // Appended, so adding a marker sends only that marker.
  Append("markers", {{"id", m.id},
                     {"lat", m.lat},
                     {"lng", m.lng},
                     {"popup", m.popup.html},
                     {"icon", m.icon},
                     {"title", m.title},
                     {"openPopup", m.openPopup},
                     {"fit", m.fit}});
}

bool Map::RemoveMarker(int id) {
  Json markers = Get("markers");
  auto before = markers.size();
  // Removes every marker with the id.
  markers.erase(std::remove_if(markers.begin(), markers.end(), [&](const Json& m) { return m["id"] == id; }),
                markers.end());
  // Nothing is sent when no marker matched.
  if (markers.size() == before) return false;
  Set("markers", std::move(markers));
  return true;
}

bool Map::HasMarker(int id) const {
  const Json& markers = Get("markers");
  return std::any_of(markers.begin(), markers.end(), [&](const Json& m) { return m["id"] == id; });
}

int Map::MarkerCount() const { return static_cast<int>(Get("markers").size()); }

void Map::OpenPopup(int id) {
  Owner().GetSession().AddCommand(
      {{"op", "mapOpenPopup"}, {"form", Owner().ClassName()}, {"control", Name()}, {"id", id}});
}

bool Map::CheckEvent(Event& event) {
  if (event.name == ev::MarkerClick || event.name == ev::MarkerDblClick) {
    auto id = event.Int("id");
    // Only a marker still on the map can be clicked.
    return id && HasMarker(static_cast<int>(*id));
  }
  if (event.name == ev::MapClick || event.name == ev::MapRightClick) {
    auto lat = event.Number("lat");
    auto lng = event.Number("lng");
    // Latitudes beyond ±90 and longitudes beyond ±180 are refused.
    return lat && lng && std::abs(*lat) <= 90 && std::abs(*lng) <= 180;
  }
  return true;
}

Chart::Chart(Form& form, std::string name, Control* parent) : Control(form, std::move(name), "chart", parent) {}

// --- Timer ---

Timer::Timer(Form& form, std::string name, Control* parent) : Control(form, std::move(name), "timer", parent) {
  Set("interval", 1000);
  Set("run", 0);
  // The base setter is used so that construction does not bump run.
  Control::SetEnabled(false);
}

// Each restart writes a new run value, so Set marks it dirty even when the interval is unchanged.
void Timer::Restart() { Set("run", GetInt("run") + 1); }

void Timer::SetInterval(int milliseconds) {
  // Intervals below 1 ms become 1.
  Set("interval", std::max(milliseconds, 1));
  Restart();
}

void Timer::SetEnabled(bool enabled) {
  Control::SetEnabled(enabled);
  if (enabled) Restart();
}

// Only timer events pass, and only the timer's own enabled flag is checked, not its parents'
// visibility or state.
bool Timer::MayReceive(const Event& event) const { return event.name == ev::Timer && Enabled(); }

ProgressBar::ProgressBar(Form& form, std::string name, Control* parent)
    : Control(form, std::move(name), "progressbar", parent) {
  Set("position", 0);
  Set("max", 100);
}

// --- PopupMenu ---

PopupMenu::PopupMenu(Form& form, std::string name, Control* parent)
    : Control(form, std::move(name), "popupmenu", parent) {
  Set("items", Json::array());
}

void PopupMenu::AddItem(const std::string& name, const std::string& caption, bool enabled) {
  // Edits a copy, so Set sends the whole list.
  Json items = Get("items");
  items.push_back({{"name", name}, {"caption", caption}, {"enabled", enabled}});
  Set("items", std::move(items));
}

void PopupMenu::SetItemEnabled(const std::string& name, bool enabled) {
  Json items = Get("items");
  for (auto& item : items)
    if (item["name"] == name) item["enabled"] = enabled;
  Set("items", std::move(items));
}

void PopupMenu::Popup(int x, int y) {
  Owner().GetSession().AddCommand(
      {{"op", "popupMenu"}, {"form", Owner().ClassName()}, {"control", Name()}, {"x", x}, {"y", y}});
}

// Only clicks pass, and only the menu's own enabled flag is checked.
bool PopupMenu::MayReceive(const Event& event) const { return event.name == ev::Click && Enabled(); }

bool PopupMenu::CheckEvent(Event& event) {
  const std::string item = event.Str("item");
  const Json& items = Get("items");
  // The clicked item must be in the menu and enabled.
  return std::any_of(items.begin(), items.end(),
                     [&](const Json& i) { return i["name"] == item && i["enabled"] == true; });
}

// --- SweetAlert ---

SweetAlert::SweetAlert(Form& form, std::string name, Control* parent)
    : Control(form, std::move(name), "sweetalert", parent) {}

void SweetAlert::Show() {
  Session& session = Owner().GetSession();
  long long ticket = session.NextTicket();
  // Keeps the tag and subject as they are now, so changes made before the answer do not alter it.
  open_[ticket] = {Tag, Subject};
  session.AddCommand({{"op", "dialog"},
                      {"form", Owner().ClassName()},
                      {"control", Name()},
                      {"id", ticket},
                      {"tag", Tag},
                      {"title", Title},
                      {"text", Text},
                      {"html", Html.html},
                      {"type", ToString(Type)},
                      {"confirmText", ConfirmButtonText},
                      {"cancelText", CancelButtonText},
                      {"showCancel", ShowCancelButton},
                      {"showConfirm", ShowConfirmButton},
                      {"showClose", ShowCloseButton},
                      {"focusCancel", FocusCancel},
                      {"confirmColor", ConfirmButtonColor},
                      {"loaderOnConfirm", ShowLoaderOnConfirm},
                      {"padding", Padding}});
}

// Only answer events pass, with no visibility or enabled check.
bool SweetAlert::MayReceive(const Event& event) const { return event.name == "answer"; }

bool SweetAlert::CheckEvent(Event& event) {
  // Only a dialog this server showed, answered once. The event carries the tag and subject the
  // dialog was shown with; the control's Tag stays what the form last set.
  auto ticket = event.Int("id");
  auto open = ticket ? open_.find(*ticket) : open_.end();
  if (open == open_.end()) return false;
  // Any button other than "confirm" counts as cancel.
  const bool confirmed = event.Str("button") == "confirm";
  Shown shown = std::move(open->second);
  // Erased before returning, so a second answer to the same ticket is refused.
  open_.erase(open);
  // Renamed, so forms bind their handlers to Confirm and Cancel rather than to the raw answer.
  event.name = confirmed ? ev::Confirm : ev::Cancel;
  // The parameters are replaced whole, so handlers see only tag, subject and button.
  event.params = {{"tag", shown.tag}, {"subject", std::move(shown.subject)}, {"button", confirmed ? "confirm" : "cancel"}};
  return true;
}

}  // namespace qv::ui

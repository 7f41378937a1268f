// The table of found presets, over a sorted copy of the found list.
#include "browser/views/PresetView.h"

#include "core/parameters/ValueCurves.h"
#include "toolkit/controls/FlatControls.h"
#include "toolkit/theme/Palette.h"

#include <algorithm>
#include <set>

namespace {

// The key in the settings under which the table keeps its header state between views.
const char* const kLayoutKey = "PresetBrowserListView";

// The found presets in display order; rebuilt when the found list or the
// sort order changes.
class SortedPresets final : public Broadcaster, public Broadcaster::Listener {
public:
    // Built at once as well as on changes, so a view opened over a list that is already filled
    // shows its presets.
    explicit SortedPresets(presetfinder::Presets& presets) : presets(presets) {
        presets.addListener(this);
        rebuild();
    }
    ~SortedPresets() override { presets.removeListener(this); }

    // The copy is rebuilt before the broadcast, so listeners read the new rows. After this, row
    // numbers they kept from before may stand for other presets.
    void changed(Broadcaster& source) override {
        if (&source != &presets)
            return;
        rebuild();
        broadcast();
    }

    // Changes the rows without telling anyone; the caller has to broadcast. Column 0 stands for
    // the order in which the presets were found.
    void setOrder(int column, bool isForwards) {
        sortColumn = column;
        forwards = isForwards;
        rebuild();
    }

    int size() const { return static_cast<int>(entries.size()); }
    // Unchecked: the caller must know that the row exists, or ask isRow() first. The reference
    // holds until the next rebuild().
    const PresetDescriptor& get(int row) const { return entries[static_cast<size_t>(row)]; }
    bool isRow(int row) const { return row >= 0 && row < size(); }
    presetfinder::Presets& getFound() const { return presets; }

private:
    void rebuild() {
        entries.clear();
        entries.reserve(static_cast<size_t>(presets.size()));
        for (int i = 0; i < presets.size(); ++i)
            entries.push_back(presets.get(i));
        // std::sort needs a strict order, which presetComesBefore() gives, and does not keep equal
        // entries in place: two presets with the same name may swap after a rebuild.
        if (sortColumn != 0)
            std::sort(entries.begin(), entries.end(), [this](const PresetDescriptor& a, const PresetDescriptor& b) {
                return presetComesBefore(a, b, sortColumn, forwards);
            });
    }

    presetfinder::Presets& presets;
    int sortColumn = 0;
    bool forwards = false;
    std::vector<PresetDescriptor> entries;
};

class PresetTableListBox final : public juce::TableListBox {
public:
    explicit PresetTableListBox(SortedPresets& sorted) : juce::TableListBox({}, nullptr), sorted(&sorted) {}

    // The background of selected rows depends on the keyboard focus (see paintRowBackground), so
    // they are repainted when it comes or goes. Other rows look the same either way.
    void focusGained(FocusChangeType cause) override {
        repaintSelectedRows();
        juce::TableListBox::focusGained(cause);
    }
    void focusLost(FocusChangeType cause) override {
        repaintSelectedRows();
        juce::TableListBox::focusLost(cause);
    }

    // Replaces the usual picture of the dragged rows by one small badge. The badge is made at the
    // scale of the screen and handed over with that scale, so it keeps its logical size and stays
    // sharp on a dense display.
    juce::ScaledImage createSnapshotOfRows(const juce::SparseSet<int>& rows, int& x, int& y) override {
        std::vector<const PresetDescriptor*> dragged;
        for (int i = 0; i < rows.size(); ++i)
            if (sorted->isRow(rows[i]))
                dragged.push_back(&sorted->get(rows[i]));
        x = 0;
        y = 0;
        const float scale = juce::Component::getApproximateScaleFactorForComponent(this);
        return juce::ScaledImage(theme::createBadgeImage(dragBadgeText(dragged), scale), scale);
    }

private:
    void repaintSelectedRows() {
        for (int i = 0; i < getNumSelectedRows(); ++i)
            repaintRow(getSelectedRow(i));
    }

    SortedPresets* sorted;
};

class ListWrapper final : public PresetView, public juce::TableListBoxModel, public Broadcaster::Listener {
public:
    ListWrapper(presetfinder::Presets& presets, URLs& favourites, juce::PropertySet* settings)
        : sorted(presets), favourites(favourites), font(presetview::viewFont()),
          documentIcon(presetview::loadDocumentIcon()), favouriteIcon(presetview::loadFavouriteIcon()),
          table(std::make_unique<PresetTableListBox>(sorted)), settings(settings) {
        // Held by a plain pointer because it is still needed after setHeader() has passed the
        // ownership to the table.
        auto* header = new juce::TableHeaderComponent();
        header->setStretchToFitActive(true);
        const int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                          | juce::TableHeaderComponent::sortable | juce::TableHeaderComponent::appearsOnColumnMenu;
        // The ids 1, 2 and 3 are used again in paintCell() and presetComesBefore(), and the stored
        // layout refers to them too, so they must change together. The numbers after the id are
        // the starting width and the minimum width; -1 sets no maximum.
        header->addColumn("Name", 1, 300, 64, -1, flags);
        header->addColumn("Author", 2, 100, 72, -1, flags);
        header->addColumn("Modified", 3, 120, 80, -1, flags);
        table->setHeader(std::unique_ptr<juce::TableHeaderComponent>(header));
        // Done after the columns are added, because the stored state is matched to existing
        // columns by their ids. It carries widths, visibility and the sort column.
        if (settings != nullptr) {
            const auto state = settings->getValue(kLayoutKey);
            if (state.isNotEmpty())
                header->restoreFromString(state);
        }
        table->setRowHeight(22);
        table->setMultipleSelectionEnabled(true);
        table->setModel(this);
        addAndMakeVisible(*table);
        sorted.addListener(this);
        // Nothing is selected yet; this first call fills rowUrls, which later calls need.
        refresh();
    }

    // The layout is stored here and nowhere else, so it is read from the header while the table
    // still exists. The model is cleared because the table holds a plain pointer to this object.
    ~ListWrapper() override {
        if (settings != nullptr)
            settings->setValue(kLayoutKey, table->getHeader().toString());
        sorted.removeListener(this);
        table->setModel(nullptr);
    }

    // PresetView
    int getNumSelected() override { return table->getNumSelectedRows(); }
    const PresetDescriptor& getSelectedPreset(int i) override { return sorted.get(table->getSelectedRow(i)); }
    void clearSelection() override { table->deselectAllRows(); }
    // Builds the set of rows first and applies it in one step, which replaces the old selection.
    // No notification is sent, so selecting by code does not count as a choice of the user. An
    // empty list of URLs clears the selection.
    void selectPresets(const std::vector<juce::String>& urls) override {
        const std::set<juce::String> wanted(urls.begin(), urls.end());
        juce::SparseSet<int> rows;
        for (int row = 0; row < sorted.size(); ++row)
            if (wanted.count(sorted.get(row).url) != 0)
                rows.addRange({row, row + 1});
        table->setSelectedRows(rows, juce::dontSendNotification);
    }
    void repaintPreset(const juce::String& url) override {
        for (int row = 0; row < sorted.size(); ++row)
            if (sorted.get(row).url == url) {
                table->repaintRow(row);
                return;
            }
    }
    // The index counts in found order, while the table is sorted, so the row is looked up by URL.
    // If found entry 0 has been sorted to row 5, showRow(0) scrolls to row 5. An index outside the
    // found list is ignored.
    void showRow(int index) override {
        auto& found = sorted.getFound();
        if (index < 0 || index >= found.size())
            return;
        const auto url = found.get(index).url;
        for (int row = 0; row < sorted.size(); ++row)
            if (sorted.get(row).url == url) {
                table->scrollToEnsureRowIsOnscreen(row);
                return;
            }
    }
    void resized() override { table->setBounds(getLocalBounds()); }

    // Broadcaster::Listener: the sorted copy changed.
    void changed(Broadcaster& source) override {
        if (&source == &sorted)
            refresh();
    }

    // juce::TableListBoxModel
    int getNumRows() override { return sorted.size(); }
    void paintRowBackground(juce::Graphics& g, int, int width, int height, bool selected) override {
        if (selected)
            fillRowBackground(g, juce::Rectangle<float>(0.0f, 0.0f, (float)width, (float)height),
                              table->hasKeyboardFocus(true));
    }
    void paintCell(juce::Graphics& g, int row, int column, int width, int height, bool) override {
        if (!sorted.isRow(row))
            return;
        const auto& p = sorted.get(row);
        g.setColour(ColourPalette(5));
        g.setFont(font);
        const juce::Rectangle<int> textArea(4, 0, width - 4, height);
        switch (column) {
        case 1:
            presetview::paintNameCell(g, p, width, height, favourites.contains(p.url), *documentIcon,
                                      *favouriteIcon, font);
            break;
        case 2: g.drawText(p.author, textArea, juce::Justification::centredLeft, true); break;
        case 3:
            // Presets that are not user files get an empty cell. The flag passed to formatDate()
            // is false at the starting column width of 120 and true at the minimum of 80; the
            // change lies at 116.
            if (p.userFile)
                g.drawText(formatDate(p.modified, width < 116, false), textArea, juce::Justification::centredLeft,
                           true);
            break;
        default: break;
        }
    }
    void selectedRowsChanged(int lastRow) override {
        // The table drops selected rows past the end when rows go; that is
        // no choice of the user and must not load anything.
        if (updating)
            return;
        // Only the last row is reported, also when several are selected. When the selection
        // becomes empty the row is -1, which isRow() turns away.
        if (sorted.isRow(lastRow))
            notifySelectionChanged(sorted.get(lastRow));
    }
    void sortOrderChanged(int column, bool forwards) override {
        std::vector<juce::String> urls;
        // The URLs are collected before setOrder(), because the table's row numbers still refer to
        // the old order. Afterwards the same numbers would name other presets.
        for (int i = 0; i < getNumSelected(); ++i)
            urls.push_back(getSelectedPreset(i).url);
        sorted.setOrder(column, forwards);
        sorted.broadcast();
        {
            // The quiet flag covers only the update of the table; the selection is put back after
            // it by URL, without a notification.
            const juce::ScopedValueSetter<bool> quiet(updating, true);
            table->updateContent();
        }
        selectPresets(urls);
    }
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override {
        std::vector<const PresetDescriptor*> dragged;
        for (int i = 0; i < rows.size(); ++i)
            if (sorted.isRow(rows[i]))
                dragged.push_back(&sorted.get(rows[i]));
        return makeDragDescription(dragged);
    }
    void cellClicked(int row, int, const juce::MouseEvent& e) override {
        if (sorted.isRow(row))
            notifyMenuRequested(sorted.get(row), e);
    }
    void cellDoubleClicked(int row, int, const juce::MouseEvent& e) override {
        if (sorted.isRow(row))
            notifyDoubleClicked(sorted.get(row), e);
    }
    void returnKeyPressed(int) override { notifyReturnKey(); }
    void deleteKeyPressed(int) override { notifyDeleteKey(); }

    juce::TableListBox& getTable() { return *table; }

private:
    // Keeps the selected presets selected across a change of rows.
    void refresh() {
        // By now the sorted copy has its new rows, while the table's selection still counts in the
        // old ones. rowUrls is the old order and translates between them. With rowUrls {a, b, c}
        // and row 1 selected, b is kept; if the new order is {b, c}, row 0 ends up selected. A
        // preset that has gone simply drops out.
        std::vector<juce::String> urls;
        for (int i = 0; i < table->getNumSelectedRows(); ++i) {
            const int row = table->getSelectedRow(i);
            if (row >= 0 && row < static_cast<int>(rowUrls.size()))
                urls.push_back(rowUrls[static_cast<size_t>(row)]);
        }
        {
            const juce::ScopedValueSetter<bool> quiet(updating, true);
            table->updateContent();
            table->resized();
        }
        selectPresets(urls);
        // Renewed last, since the old URLs were needed above. From here on it matches the rows the
        // table shows, ready for the next change.
        rowUrls.clear();
        for (int row = 0; row < sorted.size(); ++row)
            rowUrls.push_back(sorted.get(row).url);
    }

    // Declared before the table, which keeps a pointer to it: members are destroyed in reverse
    // order, so the table goes first.
    SortedPresets sorted;
    URLs& favourites;
    juce::Font font;
    std::unique_ptr<juce::Drawable> documentIcon, favouriteIcon;
    std::unique_ptr<PresetTableListBox> table;
    juce::PropertySet* settings;
    std::vector<juce::String> rowUrls;
    // True while the table takes over new rows; selectedRowsChanged() then stays silent.
    bool updating = false;
};

} // namespace

std::unique_ptr<PresetView> makeListView(presetfinder::Presets& presets, URLs& favourites, keyboard::Shortcuts&,
                                         juce::PropertySet* settings) {
    return std::make_unique<ListWrapper>(presets, favourites, settings);
}

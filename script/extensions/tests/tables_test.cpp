// The table statements run from scripts on the real engine: declaring with ASCII-case-blind
// names, appending, reading and removing rows, tables kept across runs, the codes of unknown
// tables and missing rows, short arrays; TABLELIST's window driven while its loop waits, with
// the answer from a double click, a selection and closing, a stop and 256 rows shown at most.
#include "qvscripthost_fixture.h"

#include <platform/gdi_testing.h>
#include <platform/ui_testing.h>
#include <win/user.h>

#include <filesystem>
#include <string>

namespace {

namespace pt = platform::testing;

class TableTest : public StatementTest {
 protected:
  void SetUp() override {
    StatementTest::SetUp();
    install({"qvtabl.inc"});
  }
  CQVEXECTABLE* layer() { return dynamic_cast<CQVEXECTABLE*>(GETEXECUTERFORTASK(id_)); }
  const CQVTable* table(const char* name) { return layer()->FINDTABLE(name); }

  // A script line declaring array name with the given texts.
  static std::string strings(const char* name, std::initializer_list<const char*> texts) {
    std::string s = "Dim " + std::string(name) + "(" + std::to_string(texts.size() - 1) + ") As String\n";
    int k = 0;
    for (const char* t : texts) s += std::string(name) + "(" + std::to_string(k++) + ") = \"" + t + "\"\n";
    return s;
  }
  // The table list window, once TABLELIST shows it.
  static HWND table_window(const char* name) {
    HWND w = FindWindow(nullptr, name);
    return w && IsWindowVisible(w) ? w : nullptr;
  }
};

TEST_F(TableTest, NamesAreCaseBlindAndTheFirstTitlesStay) {
  ASSERT_EQ(run(strings("A", {"Make", "Year"}) + strings("B", {"Other"}) + strings("R", {"Volvo", "1970"}) +
                "TABLE \"Cars\", A\nTABLEADD \"cars\", R\nTABLE \"CARS\", B\n"),
            0u)
      << last_printed();
  const CQVTable* t = table("cArS");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->m_titles.size(), 2u);
  EXPECT_EQ(t->m_titles[1], "Year");
  EXPECT_TRUE(t->m_rows.empty());  // the second declaration emptied it
  EXPECT_EQ(table("Cars\xE9"), nullptr);  // only A to Z fold
}

TEST_F(TableTest, RowsAreReadByNumberAndRemovedFromTheEnd) {
  std::string setup = strings("H", {"Name", "Age"}) + "TABLE \"P\", H\n" + strings("R", {"Ann", "31"}) +
                      "TABLEADD \"P\", R\n" + strings("Q", {"Bob", "42", "extra"}) + "TABLEADD \"P\", Q\n";
  ASSERT_EQ(run(setup), 0u) << last_printed();
  struct Case {
    const char* name;
    const char* script;  // leaves what it read in S
    const char* text;
  };
  const Case cases[] = {
      {"row 1", "Dim G(2) As String\nTABLEGET \"P\", 1, G\nS = G(0) & \"/\" & G(1) & \"/\" & G(2)\n", "Bob/42/extra"},
      {"row -1 reads the first", "Dim G(1) As String\nTABLEGET \"p\", -1, G\nS = G(0) & \"/\" & G(1)\n", "Ann/31"},
      // A short array takes what fits and nothing is written past it.
      {"short array", "Dim G(0) As String\nTABLEGET \"P\", 1, G\nS = G(0)\n", "Bob"},
      {"cells beyond the row keep their text",
       "Dim G(3) As String\nG(2) = \"x\"\nG(3) = \"y\"\nTABLEGET \"P\", 0, G\nS = G(0) & G(2) & G(3)\n", "Annxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run(c.script), 0u) << last_printed();
    EXPECT_EQ(text_of(id_, "S"), c.text);
  }

  printed().clear();
  run("Dim G(1) As String\nTABLEGET \"P\", 2, G\nN = 1\n");
  EXPECT_EQ(last_printed(), "Record not found");
  EXPECT_EQ(long_of(id_, "N"), 0);  // the script stopped

  ASSERT_EQ(run("TABLEDELETE \"P\"\nTABLEDELETE \"P\"\n"), 0u) << last_printed();
  EXPECT_TRUE(table("P")->m_rows.empty());
  printed().clear();
  run("TABLEDELETE \"P\"\nN = 2\n");
  EXPECT_EQ(last_printed(), "Record not found");
  EXPECT_EQ(long_of(id_, "N"), 0);
}

TEST_F(TableTest, AnEmptyRowChangesNoElementAndTablesLastAcrossRuns) {
  ASSERT_EQ(run(strings("H", {"One"}) + "TABLE \"E\", H\nDim Z() As String\nTABLEADD \"E\", Z\n"), 0u) << last_printed();
  ASSERT_EQ(table("E")->m_rows.size(), 1u);
  EXPECT_TRUE(table("E")->m_rows[0].empty());
  // The next run of the same session still has it.
  ASSERT_EQ(run("Dim G(0) As String\nG(0) = \"kept\"\nTABLEGET \"E\", 0, G\nS = G(0)\n"), 0u) << last_printed();
  EXPECT_EQ(text_of(id_, "S"), "kept");
  ASSERT_EQ(run(strings("R", {"a"}) + "TABLEADD \"E\", R\nTABLEADD \"E\", R\nTABLEERASE \"E\"\n"), 0u);
  EXPECT_TRUE(table("E")->m_rows.empty());
  EXPECT_EQ(table("E")->m_titles.size(), 1u);
}

TEST_F(TableTest, UnknownTablesAndWrongArraysStopTheScript) {
  struct Case {
    const char* name;
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"add", "Dim R(0) As String\nTABLEADD \"none\", R\n", "Table was not declared"},
      {"delete", "TABLEDELETE \"none\"\n", "Table was not declared"},
      {"erase", "TABLEERASE \"none\"\n", "Table was not declared"},
      {"get", "Dim R(0) As String\nTABLEGET \"none\", 0, R\n", "Table was not declared"},
      {"list", "Dim C As Integer\nTABLELIST \"none\", C\n", "Table was not declared"},
      {"integer titles", "Dim R(1) As Integer\nTABLE \"I\", R\n", "Variable was not declared"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printed().clear();
    run(std::string(c.script) + "N = 7\n");
    EXPECT_EQ(last_printed(), c.message);
    EXPECT_EQ(long_of(id_, "N"), 0);
  }
  // Outside a composed dialog the item form does nothing, even for an unknown table.
  printed().clear();
  ASSERT_EQ(run("Dim V As Integer\nTABLELISTITEM \"none\", V, 5\nN = 8\n"), 0u);
  EXPECT_EQ(long_of(id_, "N"), 8);
  EXPECT_TRUE(printed().empty());
}

// ---- TABLELIST ----
std::string three_rows() {
  return "Dim H(1) As String\nH(0) = \"Name\"\nH(1) = \"Town\"\nTABLE \"People\", H\n"
         "Dim R(1) As String\n"
         "R(0) = \"Zed\"\nR(1) = \"Oslo\"\nTABLEADD \"People\", R\n"
         "R(0) = \"Abe\"\nR(1) = \"Rome\"\nTABLEADD \"People\", R\n"
         "R(0) = \"Mia\"\nR(1) = \"Bonn\"\nTABLEADD \"People\", R\n";
}

TEST_F(TableTest, TableListAnswersTheRowInTableOrder) {
  struct Case {
    const char* name;
    std::function<void(HWND frame, HWND list)> act;
    LONG answer;
  };
  auto row_point = [](HWND list, int index, int* x, int* y) {
    RECT r{};
    SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    *x = (r.left + r.right) / 2;
    *y = (r.top + r.bottom) / 2;
  };
  const Case cases[] = {
      // Shown sorted: Abe (row 1), Mia (row 2), Zed (row 0).
      {"double click on the first shown", [&](HWND, HWND list) {
         int x, y;
         row_point(list, 0, &x, &y);
         pt::ui_double_click(list, x, y);
       }, 1},
      {"selection then close", [&](HWND frame, HWND list) {
         int x, y;
         row_point(list, 2, &x, &y);
         pt::ui_click(list, x, y);
         SendMessage(frame, WM_CLOSE, 0, 0);
       }, 0},
      {"selection of the middle then close", [&](HWND frame, HWND list) {
         int x, y;
         row_point(list, 1, &x, &y);
         pt::ui_click(list, x, y);
         SendMessage(frame, WM_CLOSE, 0, 0);
       }, 2},
      {"close without a selection", [&](HWND frame, HWND) { SendMessage(frame, WM_CLOSE, 0, 0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string header;
    int shown = 0;
    drive({[&] {
      HWND frame = table_window("People");
      if (!frame) return false;
      HWND list = GetDlgItem(frame, 5);
      if (!list) return false;
      char text[64] = {};
      GetWindowText(list, text, sizeof text);
      header = text;
      shown = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
      c.act(frame, list);
      return true;
    }});
    ASSERT_EQ(run(three_rows() + "Dim C As Integer\nC = 99\nTABLELIST \"People\", C\nN = C\n"), 0u) << last_printed();
    EXPECT_EQ(long_of(id_, "N"), c.answer);
    EXPECT_EQ(header, "Name\tTown");
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(table_window("People"), nullptr);
  }
}

TEST_F(TableTest, TableListShowsAtMost256RowsAnd20Columns) {
  int shown = 0;
  std::string header;
  drive({[&] {
    HWND frame = table_window("Big");
    if (!frame) return false;
    HWND list = GetDlgItem(frame, 5);
    shown = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    char text[512] = {};
    GetWindowText(list, text, sizeof text);
    header = text;
    SendMessage(frame, WM_CLOSE, 0, 0);
    return true;
  }});
  ASSERT_EQ(run("Dim H(24) As String\nFor k = 0 To 24\nH(k) = \"c\" & k\nNext k\nTABLE \"Big\", H\n"
                "Dim R(24) As String\nFor j = 0 To 299\nR(0) = \"row\" & j\nTABLEADD \"Big\", R\nNext j\n"
                "Dim C As Integer\nTABLELIST \"Big\", C\n"),
            0u)
      << last_printed();
  EXPECT_EQ(shown, 256);
  std::string expected = "c0";
  for (int k = 1; k < 20; ++k) expected += "\tc" + std::to_string(k);
  EXPECT_EQ(header, expected);
}

TEST_F(TableTest, AStopOrAQuitEndsTheTableListWithAnswerZero) {
  const struct {
    const char* name;
    bool quit;
  } cases[] = {{"stop from the player", false}, {"quit request", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drive({[&] {
      HWND frame = table_window("People");
      if (!frame) return false;
      // A row is selected, but the stop does not take it as the answer.
      SendMessage(GetDlgItem(frame, 5), LB_SETCURSEL, 0, 0);
      if (c.quit)
        PostQuitMessage(3);
      else
        QVHSQ_STOPEXECUTE(id_);
      return true;
    }});
    run(three_rows() + "Dim C As Integer\nC = 99\nTABLELIST \"People\", C\nN = 5\n");
    EXPECT_EQ(table_window("People"), nullptr);
    EXPECT_NE(long_of(id_, "N"), 5);  // the script did not go on
    if (c.quit) {
      // The quit request stays for the host's own loop.
      MSG m;
      ASSERT_TRUE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
      EXPECT_EQ(m.wParam, 3u);
    }
  }
}

// ---- TABLELISTITEM ----
TEST_F(TableTest, TableListItemJoinsTheComposedDialogBelowItsItems) {
  RECT field{}, title{}, list{};
  std::string title_text;
  int shown = 0;
  pt::on_dialog_template("#103", [&](HWND d) {
    auto rect_of = [&](int id) {
      RECT r{};
      GetWindowRect(GetDlgItem(d, id), &r);
      MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&r), 2);
      return r;
    };
    field = rect_of(1005);
    HWND lb = GetDlgItem(d, 7);
    ASSERT_NE(lb, nullptr);
    list = rect_of(7);
    shown = static_cast<int>(SendMessage(lb, LB_GETCOUNT, 0, 0));
    for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      char text[64] = {};
      GetWindowText(c, text, sizeof text);
      if (std::string(text) == "People") {
        GetWindowRect(c, &title);
        MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&title), 2);
        title_text = text;
      }
    }
    SendMessage(lb, LB_SETCURSEL, 2, 0);  // Zed, row 0 of the table
    SendMessage(lb, LB_SETCURSEL, 1, 0);  // Mia, row 2
    pt::ui_click_control(d, IDOK);
  });
  ASSERT_EQ(run(three_rows() + "S = \"x\"\nDim V As Integer\nV = 42\nSTARTDIALOG\nASKITEM \"Name\", S, 1, 10\n"
                               "TABLELISTITEM \"people\", V, 7\nINQUIRE\nDim G As Integer\nGETITEMVALUE 7, G\nN = G\nM = V\n"
                               "ENDDIALOG\n"),
            0u)
      << last_printed();
  EXPECT_EQ(long_of(id_, "N"), 2);
  EXPECT_EQ(long_of(id_, "M"), 42);  // the item form leaves its variable alone
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(title_text, "People");
  EXPECT_GE(title.top, field.bottom);
  EXPECT_GT(list.top, title.bottom);
}

TEST_F(TableTest, TableListItemRefusals) {
  struct Case {
    const char* name;
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"id of another item", "STARTDIALOG\nASKITEM \"Name\", S, 7, 10\nTABLELISTITEM \"People\", V, 7\n",
       "CtrlID into GetItemValue must be unique\n between StartDialog and EndDialog."},
      {"unknown table", "STARTDIALOG\nTABLELISTITEM \"Nobody\", V, 7\n", "Table was not declared"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printed().clear();
    run(three_rows() + "Dim V As Integer\n" + c.script + "N = 3\n");
    EXPECT_EQ(last_printed(), c.message);
    EXPECT_EQ(long_of(id_, "N"), 0);
  }
}

TEST_F(TableTest, ScreenshotOfAComposedDialogWithATableList) {
  std::string folder = pt::program_folder() + "/screenshots";
  std::filesystem::create_directories(folder);
  bool saved = false;
  pt::on_dialog_template("#103", [&](HWND d) {
    pt::ui_pump();
    SendMessage(GetDlgItem(d, 9), LB_SETCURSEL, 0, 0);
    UpdateWindow(d);
    saved = pt::save_window_png(d, folder + "/qvscripthost_composed_table_list.png");
    pt::ui_click_control(d, IDOK);
  });
  ASSERT_EQ(run(three_rows() + "TITLE \"Send to\"\nS = \"Mia\"\nDim P As Long\nP = 3\nDim V As Integer\n"
                               "STARTDIALOG\nASKITEM \"Who:\", S, 1, 12\nSAMELINE\nASKITEM \"Copies:\", P, 2, 3\n"
                               "TABLELISTITEM \"People\", V, 9\nINQUIRE\nENDDIALOG\n"),
            0u)
      << last_printed();
  EXPECT_TRUE(saved);
}

// The table list window with its header bar, the sort arrow and a column border being dragged.
TEST_F(TableTest, ScreenshotOfTheTableListWindow) {
  std::string folder = pt::program_folder() + "/screenshots";
  std::filesystem::create_directories(folder);
  bool saved = false;
  drive({[&] {
    HWND frame = table_window("People");
    if (!frame) return false;
    auto* list = static_cast<CQVListBox*>(CWnd::FromHandlePermanent(GetDlgItem(frame, 5)));
    if (!list) return false;
    SendMessage(list->m_hWnd, LB_SETCURSEL, 1, 0);
    UpdateWindow(frame);
    // A press on the first border and a move to the right show the sizing line.
    POINT p{list->m_extents[0][1], -4};
    ClientToScreen(list->m_hWnd, &p);
    SendMessage(list->m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
    SendMessage(list->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(list->m_extents[0][1] + 30, 10));
    saved = pt::save_window_png(frame, folder + "/qvscripthost_table_list.png");
    SendMessage(list->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(list->m_extents[0][1] + 30, 10));
    SendMessage(frame, WM_CLOSE, 0, 0);
    return true;
  }});
  ASSERT_EQ(run(three_rows() + "Dim C As Integer\nTABLELIST \"People\", C\nN = C\n"), 0u) << last_printed();
  EXPECT_TRUE(saved);
  EXPECT_EQ(long_of(id_, "N"), 2);  // Mia, the second shown, is row 2
}

}  // namespace

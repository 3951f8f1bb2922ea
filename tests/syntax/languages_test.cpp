#include "syntax/languages.h"
#include <gtest/gtest.h>
TEST(Languages, Placeholder) { EXPECT_EQ(syntax::all_languages().size(), 123u); }

#pragma once

// Answers of the yes/no question box.
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;
constexpr int kAnswerClosed = 2;

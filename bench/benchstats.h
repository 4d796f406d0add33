#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// Medians of alternating runs, and the one result line format bench.sh turns into its table:
//   RESULT <name>|<ratio or value>|<goal>|<detail>
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline void result(const std::string &name, const std::string &value, const std::string &goal,
                   const std::string &detail)
{
    std::printf("RESULT %s|%s|%s|%s\n", name.c_str(), value.c_str(), goal.c_str(), detail.c_str());
    std::fflush(stdout);
}

inline std::string fmt(const char *format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

#pragma once
// A share of a job's progress bar, handed down to a step of the job: the step
// reports how far it is through its own work, and the scope places that on
// the job's bar between `from` and `to`. The bar never moves back and only a
// change of a whole percent reaches the sink, so a step need not know where
// in the job it runs, and the job need not save and restore its bar around
// the step. The bar stands at `from` when the scope begins: the first report
// is one that moves it on.
//
// Used on the job's thread only; the sink is called synchronously.
#include "app/job_sink.h"

#include <algorithm>
#include <cstdint>

namespace core {

class ProgressScope {
public:
    // The range [from, to] of the job's bar, in percent; `to` below `from` is taken as `from`.
    ProgressScope(JobSink& sink, int from, int to)
        : m_sink(&sink), m_from(from), m_to(std::max(from, to)), m_last(from) {}

    // The part [from, to] (percent of this scope) as a scope of its own, for a
    // step inside this step.
    ProgressScope part(int from, int to) const {
        const int span = m_to - m_from;
        return ProgressScope(*m_sink, m_from + span * std::clamp(from, 0, 100) / 100,
                             m_from + span * std::clamp(to, 0, 100) / 100);
    }

    // `done` of `total` units of this scope's work are done. Nothing is
    // reported for a total of 0 or less (the size of the work is not known).
    void report(int64_t done, int64_t total) {
        if (total <= 0) return;
        const int64_t clamped = std::clamp<int64_t>(done, 0, total);
        const int position = m_from + static_cast<int>(clamped * (m_to - m_from) / total);
        if (position <= m_last) return;
        m_last = position;
        m_sink->post(job::Progress{position});
    }

    // The whole of this scope's work is done.
    void complete() { report(1, 1); }

    // The sink the job reports through, for the step's other messages.
    JobSink& sink() const { return *m_sink; }
    int from() const { return m_from; }
    int to() const { return m_to; }

private:
    JobSink* m_sink;
    int m_from;
    int m_to;
    int m_last;  // the position last shown
};

}  // namespace core

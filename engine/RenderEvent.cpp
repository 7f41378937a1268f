/*
 * Sorts events by time without allocating, as a bottom-up merge sort: short runs are insertion
 * sorted in place, then merged in widening passes that alternate between the caller's array and
 * scratch. Equal times keep their order because an element moves ahead only when its time is
 * strictly earlier. Appended events are sorted on their own first, then merged into the head where
 * the two overlap.
 */
#include "engine/RenderEvent.h"

namespace engine {

namespace {

constexpr int kRun = 16;

void insertionSort(RenderEvent* e, int begin, int end) {
    for (int i = begin + 1; i < end; ++i) {
        if (e[i - 1].time <= e[i].time) continue;
        const RenderEvent v = e[i];
        int j = i;
        while (j > begin && e[j - 1].time > v.time) {
            e[j] = e[j - 1];
            --j;
        }
        e[j] = v;
    }
}

// Merges the sorted runs src[lo..mid) and src[mid..hi) into dst[lo..hi);
// on equal times the left run goes first.
void mergeRuns(const RenderEvent* src, RenderEvent* dst, int lo, int mid, int hi) {
    int i = lo, j = mid, k = lo;
    while (i < mid && j < hi) dst[k++] = (src[j].time < src[i].time) ? src[j++] : src[i++];
    while (i < mid) dst[k++] = src[i++];
    while (j < hi) dst[k++] = src[j++];
}

}  // namespace

void sortEventsByTime(RenderEvent* events, int count, RenderEvent* scratch) {
    if (count < 2) return;
    for (int lo = 0; lo < count; lo += kRun) insertionSort(events, lo, lo + kRun < count ? lo + kRun : count);
    RenderEvent* src = events;
    RenderEvent* dst = scratch;
    // For 40 events the passes have widths 16 and 32, so the result ends up in `events`; for 20
    // the single pass leaves it in scratch and it is copied back.
    for (int width = kRun; width < count; width *= 2) {
        for (int lo = 0; lo < count; lo += 2 * width) {
            const int mid = lo + width < count ? lo + width : count;
            const int hi = lo + 2 * width < count ? lo + 2 * width : count;
            // Runs already in order are still copied, because the next pass reads from dst.
            if (mid >= hi || src[mid - 1].time <= src[mid].time) {
                for (int k = lo; k < hi; ++k) dst[k] = src[k];
            } else {
                mergeRuns(src, dst, lo, mid, hi);
            }
        }
        RenderEvent* t = src; src = dst; dst = t;
    }
    if (src != events) {
        for (int k = 0; k < count; ++k) events[k] = src[k];
    }
}

void mergeAppendedEvents(RenderEvent* events, int headCount, int count, RenderEvent* scratch) {
    if (headCount < 0) headCount = 0;
    if (count - headCount < 1) return;
    sortEventsByTime(events + headCount, count - headCount, scratch);
    if (headCount == 0 || events[headCount - 1].time <= events[headCount].time) return;
    // Only the part of the head later than the tail's first event moves.
    int lo = headCount - 1;
    const int firstTail = events[headCount].time;
    while (lo > 0 && events[lo - 1].time > firstTail) --lo;
    // Head times 1, 5, 9 and tail 4, 6 give lo = 1: the 1 stays and the rest merges to 4, 5, 6, 9.
    for (int k = lo; k < count; ++k) scratch[k] = events[k];
    mergeRuns(scratch, events, lo, headCount, count);
}

}  // namespace engine

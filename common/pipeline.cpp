// SPDX-License-Identifier: MIT
#include "common/pipeline.h"

#include "common/numtext.h"
#include "common/platform.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>

namespace vemda {

namespace {

constexpr unsigned MAXDEFAULT = 16;
constexpr unsigned MAXTHREADS = 64;
constexpr size_t DEFAULTCHUNK = 256 * 1024;
constexpr size_t MAXCHUNK = size_t{1} << 30;
// The output a chunk's work keeps before it waits for its turn to write, in
// chunks: enough that text which names every byte keeps every thread busy
// for a while, few enough that memory stays bounded.
constexpr size_t KEEPCHUNKS = 4;
// The writer puts in the numbers of a chunk that has at most one for every
// so many bytes of input.
constexpr size_t MARKSPAN = 1024;

// A positive whole number from the variable, no more than max; 0 when it is
// unset or, after a warning, not such a number.
uint64_t positive(const Program& prog, TextOut& err, const char* name, uint64_t max)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return 0;
    std::string_view text(value);
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    bool digits = !text.empty() && end == text.data() + text.size();
    if (digits && ec == std::errc::result_out_of_range)
        return max;
    if (!digits || ec != std::errc{} || n == 0) {
        err.put(prog.name);
        err.put(": ");
        err.put(name);
        err.put(": not a positive number, ignored\n");
        err.flush();
        return 0;
    }
    return std::min(n, max);
}

} // namespace

PipelineSetup pipelinesetup(const Program& prog, TextOut& err)
{
    PipelineSetup setup{std::min(processors(), MAXDEFAULT), DEFAULTCHUNK};
    if (uint64_t n = positive(prog, err, "VEMDA_THREADS", MAXTHREADS))
        setup.threads = static_cast<unsigned>(n);
    if (uint64_t n = positive(prog, err, "VEMDA_CHUNK", MAXCHUNK))
        setup.chunksize = static_cast<size_t>(n);
    return setup;
}

ChunkOut::ChunkOut(TextOut& out, int64_t base) : out_(&out), base_(base) {}

ChunkOut::ChunkOut(size_t cap, std::function<void(ChunkOut&)> full)
    : own_(std::make_unique<TextOut>(TextOut::Sink([this](const char* src, size_t n) {
          if (straight_ != nullptr) {
              straight_->put({src, n});
              return true;
          }
          kept_.append(src, n);
          if (kept_.size() > cap_ && !settling_)
              full_(*this);
          return true;
      }))),
      out_(own_.get()),
      cap_(cap),
      full_(std::move(full))
{
    // Room for all it may keep, touched only as it is written: a text that
    // grows by doubling touches the new room as it copies into it.
    kept_.reserve(cap);
}

void ChunkOut::number(int64_t local)
{
    if (!own_ || straight_ != nullptr) {
        out_->putnum(base_ + local);
        return;
    }
    marks_.push_back({kept_.size() + own_->pending(), local});
}

void ChunkOut::gostraight(TextOut& out, int64_t base)
{
    writeto(out, base);
    kept_.clear();
    marks_.clear();
    straight_ = &out;
    base_ = base;
}

void ChunkOut::settle(int64_t base)
{
    // In place: the text grows by the numbers, and each stretch moves up to
    // its place, from the last.
    size_t grow = 0;
    for (const Mark& m : marks_)
        grow += numlength(base + m.local);
    size_t end = kept_.size();
    try {
        kept_.resize(end + grow);
    } catch (const std::bad_alloc&) {
        return;  // the marks stay for the writer
    }
    char* text = kept_.data();
    size_t to = end + grow;
    for (auto m = marks_.rbegin(); m != marks_.rend(); ++m) {
        to -= end - m->at;
        std::memmove(text + to, text + m->at, end - m->at);
        char num[NUMTEXTMAX];
        auto len = static_cast<size_t>(formatnum(num, base + m->local, 0) - num);
        to -= len;
        std::memcpy(text + to, num, len);
        end = m->at;
    }
    marks_.clear();
}

void ChunkOut::writeto(TextOut& out, int64_t base)
{
    // What the work left in the stream is kept with the rest, full or not.
    settling_ = true;
    own_->flush();
    settling_ = false;
    std::string_view kept(kept_);
    size_t from = 0;
    for (const Mark& m : marks_) {
        size_t n = m.at - from;
        // The writer does this for every numbered line of the chunks in turn,
        // so a short stretch and its number go into the buffer in one step.
        if (n <= TextOut::BLOCK - NUMTEXTMAX) {
            char* dst = out.reserve(n + NUMTEXTMAX);
            std::memcpy(dst, kept.data() + from, n);
            out.commit(static_cast<size_t>(formatnum(dst + n, base + m.local, 0) - dst));
        } else {
            out.put(kept.substr(from, n));
            out.putnum(base + m.local);
        }
        from = m.at;
    }
    out.put(kept.substr(from));
}

TextIn& ChunkText::text(size_t from)
{
    facts_ = cleanchunk(chunk_, piece_, from);
    ended_ |= facts_.ended;
    return text_.emplace(chunk_.data.get() + from, chunk_.size - from);
}

void ChunkOut::clear()
{
    own_->drop();
    kept_.clear();
    marks_.clear();
    straight_ = nullptr;
}

namespace {

// Ends the work on a chunk that the run no longer writes.
struct Abandoned {};

// One chunk on its way from the reader to the writer.
struct Slot {
    // turn is called on the thread whose work on this chunk has kept more
    // than cap bytes.
    Slot(size_t cap, std::function<void(Slot*)> turn)
        : out(cap, [this, turn = std::move(turn)](ChunkOut&) { turn(this); })
    {
    }

    ChunkBuf chunk;
    ChunkOut out;
    ChunkCount count;
    std::exception_ptr stop;  // what ended the work, to be rethrown in its place
    bool ended = false;       // the input ends in this chunk
    bool short_of_memory = false;  // the work ran out of memory
    bool wants = false;       // the work has kept much and would write it now
    bool granted = false;     // it may: the chunks before it are written
    bool abandoned = false;   // it is not to be written: the input ended before it
    int64_t base = 0;         // where its numbers then start
    bool done = false;
    // Once the counts of this chunk and those before it are known, where its
    // numbers start.
    bool counted = false;
    int64_t numbered = 0;
    bool based = false;
    int64_t numbersfrom = 0;
    std::condition_variable basecv;  // its thread waits here to learn it
};

// The work on one chunk; ended is set when the input ends in it.
ChunkCount workon(ChunkBuf& chunk, const CutRule& rule, ChunkWork& work, ChunkOut& out, bool& ended)
{
    ended = fillchunk(chunk);
    ChunkText text(chunk, rule.piece, ended);
    return work(text, out);
}

class Pool {
public:
    Pool(const CutRule& rule, const std::function<ChunkWork()>& makework) : rule_(rule), makework_(makework) {}
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            todo_.clear();
            for (Slot* slot : uncounted_)
                slot->basecv.notify_all();
        }
        workcv_.notify_all();
        turncv_.notify_all();
        for (auto& w : workers_)
            w->thread.join();
    }

    // Starts up to n threads; a thread that cannot be started leaves its
    // share to the others. Returns how many run.
    size_t start(size_t n)
    {
        try {
            while (workers_.size() < n) {
                // Kept before it starts: a thread's worker must outlive it.
                workers_.push_back(std::make_unique<Worker>(Worker{this, makework_(), {}}));
                if (!workers_.back()->thread.start(&Pool::run, workers_.back().get(), STACKSIZE)) {
                    workers_.pop_back();
                    break;
                }
            }
        } catch (const std::bad_alloc&) {
            // The threads started do the work.
        }
        return workers_.size();
    }

    void give(Slot* slot)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot->counted = slot->based = false;
            uncounted_.push_back(slot);
            // A slot given is in both lists or in neither: a thread that took
            // one missing from uncounted_ would wait for its numbers for ever.
            try {
                todo_.push_back(slot);
            } catch (const std::bad_alloc&) {
                uncounted_.pop_back();
                throw;
            }
        }
        workcv_.notify_one();
    }

    // The count of a chunk taken by the writer, unless its thread told it:
    // its work ran out of memory and was done again in line, or was not.
    void counted(Slot* slot, int64_t numbered)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!slot->counted)
            countlocked(slot, numbered);
    }
    // A chunk done in line, while none is in flight, numbered so many.
    void passed(int64_t numbered)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        nextbase_ += numbered;
    }

    // Waits for the first chunk in flight to be done; when its work wants
    // to write before that, it may, its numbers starting after base, unless
    // the chunk is not to be written (written false).
    void waitfor(Slot* slot, int64_t base, bool written)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            donecv_.wait(lock, [slot] { return slot->done || (slot->wants && !slot->granted && !slot->abandoned); });
            if (slot->done)
                return;
            slot->base = base;
            (written ? slot->granted : slot->abandoned) = true;
            turncv_.notify_all();
        }
    }

    // On a thread whose chunk has kept much: waits for its turn to write,
    // then writes straight to out.
    void waitturn(Slot* slot, TextOut& out)
    {
        int64_t base;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            slot->wants = true;
            donecv_.notify_all();
            turncv_.wait(lock, [this, slot] { return slot->granted || slot->abandoned || quit_; });
            // The run has ended before this chunk's turn: its work is not wanted.
            if (!slot->granted)
                throw Abandoned{};
            base = slot->base;
        }
        slot->out.gostraight(out, base);
    }

private:
    // The work needs a few KB.
    static constexpr size_t STACKSIZE = 256 * 1024;

    struct Worker {
        Pool* pool;
        ChunkWork work;
        Thread thread;
    };

    static void run(void* worker)
    {
        auto* w = static_cast<Worker*>(worker);
        w->pool->serve(w->work);
    }

    void serve(ChunkWork& work)
    {
        for (;;) {
            Slot* slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                workcv_.wait(lock, [this] { return quit_ || !todo_.empty(); });
                if (quit_)
                    return;
                slot = todo_.front();
                todo_.pop_front();
            }
            try {
                slot->count = workon(slot->chunk, rule_, work, slot->out, slot->ended);
                // Kept whole here, where running out of memory is not yet the end.
                slot->out.text().flush();
            } catch (const std::bad_alloc&) {
                // Not kept as an exception: held by many slots at once, those
                // could use up the little room the runtime keeps for them.
                slot->short_of_memory = true;
            } catch (...) {
                slot->stop = std::current_exception();
            }
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // A chunk that ends the run numbers nothing that is written.
                if (!slot->short_of_memory)
                    countlocked(slot, slot->stop ? 0 : slot->count.numbered);
                // Many numbers go in here, on the chunk's own thread, once the
                // chunks before it are counted: the writer would put them in
                // for one chunk after another, and take longer than the
                // threads. A few are not worth the thread's wait.
                if (slot->out.marks() * MARKSPAN > slot->chunk.size && !slot->stop && !slot->short_of_memory) {
                    slot->basecv.wait(lock, [this, slot] { return slot->based || quit_; });
                    if (slot->based) {
                        lock.unlock();
                        slot->out.settle(slot->numbersfrom);
                        lock.lock();
                    }
                }
                slot->done = true;
            }
            donecv_.notify_all();
        }
    }

    // The count of slot is known: the chunks counted with all before them
    // learn where their numbers start.
    void countlocked(Slot* slot, int64_t numbered)
    {
        slot->counted = true;
        slot->numbered = numbered;
        while (!uncounted_.empty() && uncounted_.front()->counted) {
            Slot* first = uncounted_.front();
            first->based = true;
            first->numbersfrom = nextbase_;
            first->basecv.notify_one();
            nextbase_ += first->numbered;
            uncounted_.pop_front();
        }
    }

    const CutRule& rule_;
    const std::function<ChunkWork()>& makework_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::mutex mutex_;
    std::condition_variable workcv_, donecv_, turncv_;
    std::deque<Slot*> todo_;
    // The chunks given whose counts, or those of a chunk before them, are not
    // yet known, in input order; and where the first one's numbers start.
    std::deque<Slot*> uncounted_;
    int64_t nextbase_ = 0;
    bool quit_ = false;
};

// Chunks in flight in input order, the writer's side.
class Writer {
public:
    Writer(TextOut& out, const CutRule& rule, ChunkWork& inlinework)
        : out_(out), rule_(rule), inlinework_(inlinework)
    {
    }

    // Writes the first chunk in flight once its work is done.
    void writefirst(Pool& pool)
    {
        pool.waitfor(inflight_.front().get(), base_, !ended_);
        // Out of flight before it is written: whatever happens while it is,
        // it is not written again.
        std::unique_ptr<Slot> slot = std::move(inflight_.front());
        inflight_.pop_front();
        // However this ends, the chunks after it do not wait for the count
        // of a chunk whose thread could not tell it.
        struct Counted {
            Pool& pool;
            Slot* slot;
            bool untold;
            ~Counted()
            {
                if (untold)
                    pool.counted(slot, 0);
            }
        } counted{pool, slot.get(), slot->short_of_memory};
        if (!ended_) {  // what comes after the end of the input is not written
            if (slot->short_of_memory) {
                // A thread ran out of memory on this chunk: it is done again
                // here, straight to the output, and so is the rest; unless
                // part of it is written already.
                if (slot->out.written())
                    throw std::bad_alloc();
                short_ = true;
                bool ended = slot->ended;
                pool.counted(slot.get(), inline_(slot->chunk).numbered);
                ended_ |= ended;
            } else {
                slot->out.writeto(out_, base_);
                base_ += slot->count.numbered;
                counted_ += slot->count.counted;
                ended_ = slot->ended;
                if (slot->stop)
                    std::rethrow_exception(slot->stop);
            }
        }
        slot->out.clear();
        slot->stop = nullptr;
        slot->short_of_memory = false;
        slot->wants = false;
        slot->granted = false;
        slot->abandoned = false;
        slot->done = false;
        slot->ended = false;
        try {
            free_.push_back(std::move(slot));
        } catch (const std::bad_alloc&) {
            // Without room to keep it the slot is given back to memory.
        }
    }
    void writeall(Pool& pool)
    {
        while (!inflight_.empty())
            writefirst(pool);
        if (short_)
            free_.clear();  // the memory is better given back to the work in line
    }

    // A slot to read into: a free one, a new one with room for bytes while
    // fewer than max are in use and memory allows, or the first in flight
    // once written; nullptr when there is none and nothing is in flight. Its
    // work keeps up to keep bytes of output before it waits to write.
    Slot* take(Pool& pool, size_t max, size_t bytes, size_t keep)
    {
        if (free_.empty() && inflight_.size() < max) {
            try {
                // A chunk that writes much more than it reads writes it once
                // its turn comes, not keeping it all.
                auto slot = std::make_unique<Slot>(keep, [this, &pool](Slot* s) { pool.waitturn(s, out_); });
                slot->chunk.reserve(bytes);
                free_.push_back(std::move(slot));
            } catch (const std::bad_alloc&) {
                if (inflight_.empty())
                    return nullptr;
            }
        }
        if (free_.empty())
            writefirst(pool);
        inflight_.push_back(std::move(free_.back()));
        free_.pop_back();
        return inflight_.back().get();
    }
    // Puts back the slot taken last, unused.
    void untake()
    {
        free_.push_back(std::move(inflight_.back()));
        inflight_.pop_back();
    }

    // The work on a chunk in line, straight to the output, once the chunks
    // before it are written.
    ChunkCount inline_(ChunkBuf& chunk)
    {
        ChunkOut direct(out_, base_);
        ChunkCount count = workon(chunk, rule_, inlinework_, direct, ended_);
        base_ += count.numbered;
        counted_ += count.counted;
        return count;
    }

    bool idle() const { return inflight_.empty(); }
    // Memory is short: what is in flight is written, and the slots freed.
    void shorten(Pool& pool)
    {
        short_ = true;
        writeall(pool);
    }
    // A thread has run out of memory: the work is better done in line.
    bool short_of_memory() const { return short_; }
    // The input has ended in a chunk written.
    bool ended() const { return ended_; }
    int64_t counted() const { return counted_; }

private:
    TextOut& out_;
    const CutRule& rule_;
    ChunkWork& inlinework_;
    std::deque<std::unique_ptr<Slot>> inflight_;
    std::vector<std::unique_ptr<Slot>> free_;
    int64_t base_ = 0;
    int64_t counted_ = 0;
    bool ended_ = false;
    bool short_ = false;
};

// Gives the chunk read into own to a slot: a range of the file to read into
// the slot's room, or the bytes already read.
void handto(ChunkBuf& slot, ChunkBuf& own)
{
    if (own.fd >= 0) {
        slot.fd = own.fd;
        slot.offset = own.offset;
        slot.length = own.length;
        own.fd = -1;
    } else {
        std::swap(slot, own);
    }
}

} // namespace

int64_t runpipeline(TextIn& in, const CutRule& rule, const PipelineSetup& setup,
                    const std::function<ChunkWork()>& makework, TextOut& out)
{
    bool serial = setup.threads <= 1;
    Reader reader(in, rule, setup.chunksize, !serial);
    ChunkWork inlinework = makework();
    Writer writer(out, rule, inlinework);
    Pool pool(rule, makework);
    size_t workers = 0;
    const size_t room = setup.chunksize + TextIn::BLOCK;  // a chunk and the look for its cut
    ChunkBuf own;  // the chunk worked on in line
    while (!writer.ended()) {
        Reader::Next next{};
        Slot* slot = nullptr;
        if (serial)
            writer.writeall(pool);  // the work in line comes after what is in flight
        else if (!writer.idle())
            slot = writer.take(pool, 2 * workers, room, KEEPCHUNKS * setup.chunksize);
        try {
            next = reader.next(slot != nullptr ? slot->chunk : own);
        } catch (const ReadError&) {
            if (slot != nullptr)
                writer.untake();
            writer.writeall(pool);
            if (writer.ended())
                break;
            throw;
        } catch (const std::bad_alloc&) {
            // The reader's room comes from what the chunks in flight give
            // back; from here on the work is done in line.
            if (slot != nullptr)
                writer.untake();
            if (serial && writer.idle())
                throw;
            writer.shorten(pool);
            serial = true;
            continue;
        }
        if (!next.got) {
            if (slot != nullptr)
                writer.untake();
            writer.writeall(pool);
            if (next.last)
                break;
            out.flush();
            continue;
        }
        if (slot == nullptr && !serial && !next.last && !next.waits) {
            // A full chunk with more to come: the work goes to the threads.
            if (workers == 0)
                workers = pool.start(setup.threads);
            serial = workers == 0;
            if (!serial && (slot = writer.take(pool, 2 * workers, room, KEEPCHUNKS * setup.chunksize)) != nullptr)
                handto(slot->chunk, own);
        }
        if (slot == nullptr)
            pool.passed(writer.inline_(own).numbered);
        else
            pool.give(slot);
        serial |= writer.short_of_memory();
        if (next.waits) {
            writer.writeall(pool);
            out.flush();
        }
        if (next.last)
            break;
    }
    writer.writeall(pool);
    return writer.counted();
}

} // namespace vemda

#include "detect/lots.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "detect/accumulateur.h"
#include "detect/boucle.h"
#include "detect/constantes.h"
#include "detect/parallel.h"
#include "numeric/nrutil.h"

namespace hough {

namespace {

// Storage whose elements start uninitialised, for the batches' plain
// buffers: every element is written before it is read, and the pages of a
// buffer are first touched by the thread that fills them (a fresh page costs
// a fault, which a whole buffer cleared at once would pay on one thread).
template <typename T>
struct sans_init : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = sans_init<U>;
    };
    sans_init() = default;
    template <typename U>
    sans_init(const sans_init<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        static_assert(std::is_trivially_default_constructible<U>::value, "plain elements only");
        ::new (static_cast<void*>(p)) U;
    }
};
template <typename T>
using tampon = std::vector<T, sans_init<T>>;

// Trials per chunk taken by a thread: small enough to share the work evenly,
// large enough to keep the taking cheap.
constexpr std::size_t morceau = 2048;
constexpr std::size_t nb_essais = static_cast<std::size_t>(periode_controle);
constexpr std::size_t morceaux = (nb_essais + morceau - 1) / morceau;

// The batches in flight, each the trials between two checkpoints: three
// batches of draws and two of trials worked out from them, chunk by chunk.
struct lot {
    tampon<int> tirages[3];
    std::vector<morceau_calcule> essais[2];
    lot() {
        for (auto& t : tirages) t.resize(3 * nb_essais);
        for (auto& r : essais) {
            r.resize(morceaux);
            for (morceau_calcule& m : r) m.notes.reserve(morceau);
        }
    }
};

// A vote on its way to the owner of its level-1 cell.
struct vote_aiguille {
    cell_id cellule;     // its level-1 cell
    const float* pvote;  // entries 1..5, in the batch's chunks
};

// One owner's votes of a batch, in trial order, as this thread places them:
// each owner reads its own votes alone, instead of going over every vote of
// the batch to pick out its own. Room for a whole batch: filling it never
// allocates, and only the pages a batch fills are ever touched. The votes
// start on a cache line and are published a few lines at a time, so that the
// lines an owner reads are never those this thread is still writing; the
// line of the count the owner waits on holds nothing else.
struct file_votes {
    tampon<vote_aiguille> place;
    vote_aiguille* votes = nullptr;  // in place, from its first whole line
    alignas(64) std::atomic<std::size_t> publie{0};  // the votes the owner may read
    char fin[64 - sizeof(std::atomic<std::size_t>)] = {};
    file_votes() {
        constexpr std::size_t par_ligne = 64 / sizeof(vote_aiguille);
        place.resize(nb_essais + par_ligne);
        const auto adresse = reinterpret_cast<std::uintptr_t>(place.data());
        votes = place.data() + (64 - adresse % 64) % 64 / sizeof(vote_aiguille);
    }
};
static_assert(64 % sizeof(vote_aiguille) == 0, "whole votes to a cache line");

// A batch's votes on their way to the owners of their level-1 cells: this
// thread places each vote in the level-1 list, in trial order, and
// publishes it in its owner's file; each owner takes its own votes in the
// same order, while this thread goes on with the next ones.
struct aiguillage {
    std::unique_ptr<file_votes[]> files;  // one per owner
    std::vector<std::size_t> ecrits;     // this thread's count of each file's votes
    std::atomic<bool> ferme{false};      // every file's publie is final
    explicit aiguillage(std::size_t nb_proprietaires)
        : files(std::make_unique<file_votes[]>(nb_proprietaires)), ecrits(nb_proprietaires, 0) {}
};

// The most owners of level-1 subtrees. Each owner reads only its own votes
// and works out chunks of the next batch while it has none, so that more
// owners shorten the batch's longest share without idling threads; past a
// dozen the level-1 cells (a few hundred) no longer share out evenly, and
// each owner's file and block of cells is memory for little gain.
constexpr int max_proprietaires = 11;

// An owner's votes published at a time: often enough to keep it busy, not
// so often that the count's cache line bounces at every vote.
constexpr std::size_t pas_publication = 16;
static_assert(pas_publication * sizeof(vote_aiguille) % 64 == 0, "published a whole line at a time");

// One owner of level-1 subtrees: those whose cell id leaves its rank when
// divided by the number of owners. The ids of level-1 cells follow their
// making, so the cells, and the votes with them, are dealt round.
struct alignas(64) proprietaire {
    atelier* w = nullptr;
    int max_atteint = -1;
    bool echec = false;  // the tree could not grow: the loop reports it
};

// An owner's share of a batch: the votes of its cells, in trial order, as
// they are published, until the batch is closed. After a failure it only
// follows the batch to its end. While none is waiting, it does some other
// work (en_attendant: false when none is left) rather than only waiting.
template <typename F>
void insere(arbre& A, proprietaire& p, const file_votes& f, const aiguillage& g, F&& en_attendant) {
    anticipation vue(A, *p.w);
    const vote_aiguille* const votes = f.votes;
    std::size_t k = 0;
    for (;;) {
        const bool ferme = g.ferme.load(std::memory_order_acquire);
        const std::size_t n = f.publie.load(std::memory_order_acquire);  // final once ferme
        for (; k < n && !p.echec; ++k) {
            // The coming votes in view, among those published.
            const regard& vu = vue.avant(k, n, [&](std::size_t u) {
                vue.depuis_niveau1(votes[u].cellule, votes[u].pvote);
                return true;
            });
            try {
                ajoute_dessous_vu(A, *p.w, votes[k].cellule, votes[k].pvote, p.max_atteint, vu);
            } catch (const std::bad_alloc&) {
                p.echec = true;
            }
        }
        if (ferme) return;
        if ((p.echec || k == f.publie.load(std::memory_order_acquire)) && !en_attendant())
            std::this_thread::yield();
    }
}

// Places a batch's votes in the level-1 list in trial order and publishes
// them, after the root's placement by the first solved trial. Stops at a
// trial that ends the process (a solver's fatal case, or a level-1 list
// that cannot grow) and returns false, leaving in `fatal` which; the batch
// is closed either way.
bool aiguille(etat_detection& e, bool& premier, const std::vector<morceau_calcule>& essais, aiguillage& g,
              issue& fatal) {
    fatal = issue::resolu;
    std::vector<std::size_t>& ecrits = g.ecrits;
    const auto nb = static_cast<cell_id>(ecrits.size());
    std::fill(ecrits.begin(), ecrits.end(), std::size_t{0});
    const auto ferme = [&g, &ecrits] {
        for (std::size_t i = 0; i < ecrits.size(); ++i) g.files[i].publie.store(ecrits[i], std::memory_order_release);
        g.ferme.store(true, std::memory_order_release);
    };
    for (const morceau_calcule& m : essais) {
        for (const essai_note& n : m.notes) {
            // The first solved trial comes before or at the first vote.
            if (premier && m.a_resolu && m.premier_resolu.t <= n.t) place_racine(e, premier, m.premier_resolu.r);
            if (n.r.i != issue::resolu) {
                fatal = n.r.i;
                ferme();
                return false;
            }
            cell_id c;
            try {
                c = ajoute_niveau1(e, n.r.pvote);
            } catch (const std::bad_alloc&) {
                fatal = issue::rejete;  // reported once the owners are done
                ferme();
                return false;
            }
            if (c == aucune) continue;  // lost at level 1
            const cell_id r = c % nb;
            const std::size_t u = ecrits[r]++;
            g.files[r].votes[u] = {c, n.r.pvote};
            if ((u + 1) % pas_publication == 0) g.files[r].publie.store(u + 1, std::memory_order_release);
        }
        if (premier && m.a_resolu) place_racine(e, premier, m.premier_resolu.r);
    }
    ferme();
    return true;
}

// Room for the batches in flight, their votes on their way and the owners.
struct place_lots {
    std::unique_ptr<lot> l;
    std::unique_ptr<aiguillage> g;
    std::unique_ptr<proprietaire[]> proprios;
};

// Makes that room and opens the owners' workshops; false when it cannot be
// had.
bool reserve(etat_detection& e, int nb_proprietaires, place_lots& p) {
    try {
        p.l = std::make_unique<lot>();
        p.g = std::make_unique<aiguillage>(static_cast<std::size_t>(nb_proprietaires));
        p.proprios = std::make_unique<proprietaire[]>(static_cast<std::size_t>(nb_proprietaires));
        const std::vector<atelier*> w = e.accumulateur.ouvre_ateliers(nb_proprietaires);
        for (int i = 0; i < nb_proprietaires; ++i) p.proprios[i].w = w[static_cast<std::size_t>(i)];
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Which thread does what, batch after batch. Batch b's draws are
// l.tirages[b % 3], its trials l.essais[b % 2]. The first batch is worked
// out alone, each chunk as soon as this thread has drawn it, with the
// second's draws after it. Every job after it
// has, in the order the threads take them: the draws of batch b + 2 (first,
// so that a worker starts them at once: the next job's chunks wait for
// them), the owners' shares of batch b (to start at once with this thread's
// level-1 list, and to work out chunks of batch b + 1 while they wait for
// it), the chunks of batch b + 1. The last batch's job has only the owners'
// shares.
class calendrier {
public:
    calendrier(etat_detection& e, const std::vector<point_tire>& pts, place_lots& p, std::size_t nb,
               worker_pool& pool)
        : e_(e), p_(pts.data()), nbcont_(static_cast<int>(pts.size())), nlig_(e.nlig), ncol_(e.ncol), l_(*p.l),
          g_(*p.g), proprios_(p.proprios.get()), nb_(nb), pool_(pool) {}

    // The first batch, drawn here a chunk at a time: each chunk is worked
    // out on a worker as soon as its draws are made, instead of after the
    // whole batch's, and the second batch's draws follow here while the
    // workers finish.
    void premier_lot() {
        tires_.store(0, std::memory_order_relaxed);
        const worker_pool::job_handle job = lance(morceaux, [this](std::size_t m, std::size_t) {
            const std::size_t fin = std::min(nb_essais, (m + 1) * morceau);
            while (tires_.load(std::memory_order_acquire) < fin) std::this_thread::yield();
            calcule(l_.tirages[0], l_.essais[0], m);
        });
        for (std::size_t t = 0; t < nb_essais; t += morceau) {
            const std::size_t fin = std::min(nb_essais, t + morceau);
            e_.hasard.tire_modulo(nbcont_, &l_.tirages[0][3 * t], 3 * (fin - t));
            tires_.store(fin, std::memory_order_release);
        }
        tire_lot(l_.tirages[1]);
        pool_.wait(job);
    }

    // Batch b into the tree, this thread placing its votes in the level-1
    // list while the owners add them below and the other threads work out
    // batch b + 1 (unless b is the last). Then the largest count.
    void lot_dans_arbre(std::size_t b, bool dernier) {
        for (std::size_t i = 0; i < nb_; ++i) g_.files[i].publie.store(0, std::memory_order_relaxed);
        g_.ferme.store(false, std::memory_order_relaxed);
        prochain_.store(dernier ? morceaux : 0, std::memory_order_relaxed);
        const worker_pool::job_handle job = lance(dernier ? nb_ : 1 + nb_ + morceaux,
                                                  [this, b, dernier](std::size_t i, std::size_t) { tache(b, dernier, i); });
        issue fatal;
        const bool complet = aiguille(e_, premier_, l_.essais[b % 2], g_, fatal);
        pool_.wait(job);
        signale(complet, fatal);
        for (std::size_t i = 0; i < nb_; ++i) e_.max_atteint = std::max(e_.max_atteint, proprios_[i].max_atteint);
    }

private:
    // The draws of a batch, in trial order: one thread at a time draws,
    // each job's draws after the previous job's.
    void tire_lot(tampon<int>& tirages) {
        e_.hasard.tire_modulo(nbcont_, &tirages[0], 3 * nb_essais);
    }

    // Chunk m of the trials worked out from a batch of draws.
    void calcule(const tampon<int>& tirages, std::vector<morceau_calcule>& essais, std::size_t m) const {
        calcule_morceau(p_, tirages.data(), nlig_, ncol_, m * morceau, std::min(nb_essais, (m + 1) * morceau),
                        essais[m]);
    }

    // The chunks of the batch being worked out, taken in turn by the job's
    // chunk slots and by the owners while they wait for votes: each chunk
    // once, by whichever thread comes first.
    bool un_morceau(const tampon<int>& tirages, std::vector<morceau_calcule>& essais) {
        const std::size_t m = prochain_.fetch_add(1, std::memory_order_relaxed);
        if (m >= morceaux) return false;
        calcule(tirages, essais, m);
        return true;
    }

    // Slot i of batch b's job: the draws of batch b + 2, an owner's share,
    // or a chunk of batch b + 1; in the last batch's job, an owner's share.
    void tache(std::size_t b, bool dernier, std::size_t i) {
        const tampon<int>& tirages_suivant = l_.tirages[(b + 1) % 3];
        std::vector<morceau_calcule>& suivant = l_.essais[(b + 1) % 2];
        if (!dernier) {
            if (i == 0) {
                tire_lot(l_.tirages[(b + 2) % 3]);
                return;
            }
            --i;
        }
        if (i < nb_)
            insere(e_.accumulateur, proprios_[i], g_.files[i], g_, [&] { return un_morceau(tirages_suivant, suivant); });
        else
            un_morceau(tirages_suivant, suivant);
    }

    worker_pool::job_handle lance(std::size_t n, std::function<void(std::size_t, std::size_t)> f) {
        try {
            return pool_.start(n, 1, std::move(f));
        } catch (const std::bad_alloc&) {
            crash_memoire(stdout);  // as when the tree cannot grow
        }
    }

    // What the serial loop would have met first: a tree that could not
    // grow at an earlier trial, else the trial that stopped this batch.
    void signale(bool complet, issue fatal) const {
        for (std::size_t i = 0; i < nb_; ++i)
            if (proprios_[i].echec) crash_memoire(stdout);
        if (!complet) {
            if (fatal == issue::fatal_gaussj) nr::nrerror("gaussj: Singular Matrix-1");
            if (fatal == issue::fatal_jacobi) nr::nrerror("Too many iterations in routine jacobi");
            crash_memoire(stdout);
        }
    }

    etat_detection& e_;
    const point_tire* p_;
    int nbcont_, nlig_, ncol_;
    lot& l_;
    aiguillage& g_;
    proprietaire* proprios_;
    std::size_t nb_;  // owners
    worker_pool& pool_;
    std::atomic<std::size_t> prochain_{0};
    std::atomic<std::size_t> tires_{0};  // the first batch's trials drawn so far
    bool premier_ = true;
};

}  // namespace


// The same trials, a checkpoint period at a time. The draws of a batch are
// made here in trial order and the worker threads work out its trials into
// their chunks. Then, while the workers work out the next batch, this thread
// places the batch's votes in the level-1 list in trial order and the
// owners of the level-1 subtrees add them below, each its own votes in trial
// order: the very tree of the serial loop, whatever the number of threads.
// The checkpoint comes once the batch is in the tree; a batch worked out in
// vain after the last checkpoint is dropped.
int boucle_parallele(etat_detection& e, const std::vector<point_tire>& pts, int nbtiragesmax, int threads) {
    // One worker besides the owners, from three threads on, for the draws
    // that the job starts with.
    const int nb_proprietaires = std::min(std::max(threads - 2, 1), max_proprietaires);
    place_lots place;
    // Without room for the batches, the serial loop builds the same tree.
    if (!reserve(e, nb_proprietaires, place)) return boucle_serie(e, pts, nbtiragesmax);
    worker_pool pool(threads - 1);  // declared after the batches: joined before they go
    calendrier c(e, pts, place, static_cast<std::size_t>(nb_proprietaires), pool);
    c.premier_lot();
    int nbtirages = 0;
    for (std::size_t b = 0;; ++b) {
        // A batch past the budget is the last whatever its votes: nothing
        // after it is worked out, only its own votes are added.
        c.lot_dans_arbre(b, nbtirages + periode_controle > nbtiragesmax);
        nbtirages += periode_controle;
        if (fini(e, nbtirages, nbtiragesmax)) return nbtirages;
    }
}

}  // namespace hough

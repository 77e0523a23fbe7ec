#pragma once
// Scope guards over the offset-indexed handles: each owns one handle from
// nr::vector or nr::matrix and releases it, with the bounds it was
// allocated with, when it goes out of scope. The handles themselves stay
// C-shaped (float*, float**), as the solvers take them.

#include <utility>

#include "numeric/nrutil.h"

namespace nr {

// A matrix over nrl..nrh by ncl..nch.
class owned_matrix {
public:
    owned_matrix(int nrl, int nrh, int ncl, int nch)
        : m_(matrix(nrl, nrh, ncl, nch)), nrl_(nrl), nrh_(nrh), ncl_(ncl), nch_(nch) {}
    ~owned_matrix() {
        if (m_ != nullptr) free_matrix(m_, nrl_, nrh_, ncl_, nch_);
    }
    owned_matrix(const owned_matrix&) = delete;
    owned_matrix& operator=(const owned_matrix&) = delete;
    owned_matrix(owned_matrix&& o) noexcept
        : m_(std::exchange(o.m_, nullptr)), nrl_(o.nrl_), nrh_(o.nrh_), ncl_(o.ncl_), nch_(o.nch_) {}
    owned_matrix& operator=(owned_matrix&&) = delete;

    float** get() const { return m_; }
    float* operator[](int i) const { return m_[i]; }

private:
    float** m_;
    int nrl_, nrh_, ncl_, nch_;
};

// A vector over nl..nh.
class owned_vector {
public:
    owned_vector(int nl, int nh) : v_(vector(nl, nh)), nl_(nl), nh_(nh) {}
    ~owned_vector() {
        if (v_ != nullptr) free_vector(v_, nl_, nh_);
    }
    owned_vector(const owned_vector&) = delete;
    owned_vector& operator=(const owned_vector&) = delete;
    owned_vector(owned_vector&& o) noexcept : v_(std::exchange(o.v_, nullptr)), nl_(o.nl_), nh_(o.nh_) {}
    owned_vector& operator=(owned_vector&&) = delete;

    float* get() const { return v_; }
    float& operator[](int i) const { return v_[i]; }

private:
    float* v_;
    int nl_, nh_;
};

}  // namespace nr

// vemo_hough._core: the detector over NumPy arrays, a thin shell like the
// plug-in and the command line. The array is copied into an in-memory
// drawable, the detection runs on it without the GIL, and the result comes
// back as the command line's summary (as Python objects), the console
// account and the drawable after each of its two write-backs.
//
// Arguments other than the image are checked by the Python package around
// this module (vemo_hough/__init__.py); here they arrive as plain numbers.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <nlohmann/json.hpp>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "detect/parallel.h"
#include "detect/detecteur.h"
#include "image/hote_memoire.h"
#include "io/input_error.h"
#include "io/image_file.h"
#include "io/memory_stream.h"
#include "io/rectangle.h"
#include "io/summary.h"

namespace py = pybind11;

namespace {

std::string type_name(const py::handle& obj) { return py::str(py::type::of(obj).attr("__name__")); }

// A copy of a 2-D uint8 array, row-major, whatever its strides.
io::grey_image grey_from_array(const py::handle& obj, std::int64_t max_pixels) {
    if (!py::isinstance<py::array>(obj))
        throw py::type_error("image must be a numpy.ndarray of dtype uint8, not " + type_name(obj));
    const auto array = py::reinterpret_borrow<py::array>(obj);
    const py::dtype dtype = array.dtype();
    if (dtype.kind() != 'u' || dtype.itemsize() != 1)
        throw py::type_error("image must have dtype uint8, not " + std::string(py::str(static_cast<const py::handle&>(dtype))));
    if (array.ndim() != 2)
        throw py::value_error("image must be 2-D (rows, columns), not " + std::to_string(array.ndim()) + "-D");
    const py::ssize_t rows = array.shape(0), columns = array.shape(1);
    const std::string size = std::to_string(columns) + " x " + std::to_string(rows);
    if (rows == 0 || columns == 0) throw py::value_error("image is empty (" + size + " pixels)");
    if (rows > INT_MAX || columns > INT_MAX || rows * columns > max_pixels)
        throw py::value_error("image of " + size + " pixels is above the limit of " + std::to_string(max_pixels) +
                              " pixels (max_pixels)");

    const auto view = py::reinterpret_borrow<py::array_t<std::uint8_t>>(array).unchecked<2>();
    io::grey_image image{static_cast<int>(columns), static_cast<int>(rows), {}};
    image.pixels.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
    std::uint8_t* out = image.pixels.data();
    for (py::ssize_t r = 0; r < rows; ++r)
        for (py::ssize_t c = 0; c < columns; ++c) *out++ = view(r, c);
    return image;
}

// A NumPy array that takes over the bytes of one snapshot of the drawable.
py::array_t<std::uint8_t> array_from(std::vector<std::uint8_t> pixels, int width, int height) {
    auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(pixels));
    std::uint8_t* data = owned->data();
    py::capsule keeper(owned.get(), [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
    owned.release();
    return py::array_t<std::uint8_t>({height, width}, data, keeper);
}

// The summary's values as Python objects, in the summary's key order, with
// no text in between. A float of the summary is the double its JSON text
// spells (the shortest form that reads back the same), so the dict equals
// the command line's file read back; a number that text writes as null (not
// finite) is None here too.
py::object to_python(const nlohmann::ordered_json& value) {
    using kind = nlohmann::ordered_json::value_t;
    switch (value.type()) {
    case kind::object: {
        py::dict d;
        for (const auto& item : value.items()) d[py::str(item.key())] = to_python(item.value());
        return std::move(d);
    }
    case kind::array: {
        py::list l;
        for (const auto& item : value) l.append(to_python(item));
        return std::move(l);
    }
    case kind::string:
        return py::str(value.get_ref<const std::string&>());
    case kind::boolean:
        return py::bool_(value.get<bool>());
    case kind::number_integer:
        return py::int_(value.get<std::int64_t>());
    case kind::number_unsigned:
        return py::int_(value.get<std::uint64_t>());
    case kind::number_float: {
        const double d = value.get<double>();
        return std::isfinite(d) ? py::object(py::float_(d)) : py::object(py::none());
    }
    default:
        return py::none();
    }
}

// The detector's own defaults, read from its records: the package's
// signatures take them from here rather than restating them.
py::dict defaults() {
    const hough::seuils vals{};
    const hough::options_detection opt{};
    py::dict d;
    d["sobel"] = vals.seuilSobel;
    d["noise"] = vals.seuilBruit;
    d["verify"] = opt.verify;
    d["min_coverage"] = opt.min_coverage;
    d["verify_sobel_auto"] = opt.verify_sobel_auto;
    return d;
}

// The working rectangle asked for, checked against the image as the command
// line checks --rect.
hough::rectangle working_rectangle(const std::optional<std::array<std::int32_t, 4>>& rect,
                                   const io::grey_image& image) {
    std::optional<hough::rectangle> asked;
    if (rect) asked = hough::rectangle{(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]};
    try {
        return io::working_rectangle(asked, image.width, image.height, "image");
    } catch (const io::input_error& e) {
        throw py::value_error(e.reason());
    }
}

[[noreturn]] void memory_error(const std::string& text) {
    PyErr_SetString(PyExc_MemoryError, text.c_str());
    throw py::error_already_set();
}

py::dict detect(const py::handle& image_object, std::int32_t sobel, std::int32_t noise,
                const std::optional<std::array<std::int32_t, 4>>& rect, bool verify, double min_coverage,
                bool sobel_auto, bool verify_sobel_auto, int threads, std::int64_t max_pixels) {
    io::grey_image image = grey_from_array(image_object, max_pixels);
    const hough::rectangle box = working_rectangle(rect, image);
    const hough::seuils vals{sobel, noise};
    hough::options_detection opt;
    opt.threads = threads;
    opt.verify = verify;
    opt.min_coverage = min_coverage;
    opt.sobel_auto = sobel_auto;
    opt.verify_sobel_auto = verify_sobel_auto;

    // The drawable takes the pixels over; the summary needs only the size.
    hough::hote_memoire drawable(image.width, image.height, std::move(image.pixels));
    drawable.set_selection(box);
    drawable.keep_snapshots(true, 1);  // the edge map is the first commit's
    io::memory_stream account;  // the account is the result's, never the process's
    hough::bilan result;
    {
        // Each detection owns its state, its random sequence and its
        // account: others may run in other threads meanwhile.
        py::gil_scoped_release no_gil;
        result = hough::render(drawable, vals, account.file(), opt);
    }
    // The array has one channel: only memory can stop the detector.
    if (result.fin == hough::statut::memoire) memory_error(drawable.messages().back());
    if (result.fin != hough::statut::faite || drawable.commit_rects().size() != 2)
        throw std::runtime_error("the detection did not run to its end");

    py::dict out;
    out["summary"] = to_python(io::summary("", image, vals, result, opt));
    out["account"] = account.text();
    out["messages"] = drawable.messages();
    // Both arrays take over the drawable's buffers: the edge map's snapshot
    // and the final pixels.
    out["edges"] = array_from(std::move(drawable.take_commits().front()), image.width, image.height);
    out["result"] = array_from(drawable.take_pixels(), image.width, image.height);
    return out;
}

// The image of a file as the command line reads it, and the notes of the
// conversions made on the way.
py::tuple read_image(const std::string& path, std::int64_t max_pixels) {
    std::vector<std::string> notes;
    io::grey_image image;
    {
        py::gil_scoped_release no_gil;
        image = io::read_image(path, max_pixels, notes);
    }
    const int width = image.width, height = image.height;
    return py::make_tuple(array_from(std::move(image.pixels), width, height), notes);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The ellipse detector over NumPy arrays (use the vemo_hough package, not this module).";
    // A file that cannot be read as an image: a ValueError, as a bad array is.
    py::register_exception<io::input_error>(m, "ImageFileError", PyExc_ValueError);
    m.attr("default_max_pixels") = io::default_max_pixels;
    m.attr("max_threads") = hough::max_threads;
    m.attr("defaults") = defaults();
    m.def("available_threads", &hough::available_threads, "The cores this process may use, at most max_threads.");
    m.def("detect", &detect, py::arg("image"), py::arg("sobel"), py::arg("noise"), py::arg("rect"),
          py::arg("verify"), py::arg("min_coverage"), py::arg("sobel_auto"), py::arg("verify_sobel_auto"),
          py::arg("threads"),
          py::arg("max_pixels"));
    m.def("read_image", &read_image, py::arg("path"), py::arg("max_pixels"));
}

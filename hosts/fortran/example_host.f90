! A small Fortran host: one coupling step of the example network through the
! NXLINK module (include/nxlink.f90).
! Usage: example_host ENGINE MODEL_DIRECTORY MODEL_FILE
! Exit status 0 when the calculation was done and the compressor answered.
program example_host
    use nxlink
    use, intrinsic :: iso_c_binding, only: c_double, c_int32_t
    implicit none
    character(len=1024) :: engine, directory, model
    integer(c_int32_t) :: status, network, well, calculation, compressor
    real(c_double) :: pressure, temperature, gas_rate, oil_rate, water_rate
    real(c_double) :: gas_density, oil_density, water_density, unused
    real(c_double) :: co2_mass, h2s_mass, n2_mass, co2_volume, h2s_volume, n2_volume, mass_rate, power
    real(c_double) :: mole_fractions(NX_COMPONENTS), mass_fractions(NX_COMPONENTS), got(22)

    if (command_argument_count() /= 3) then
        write (*, '(a)') 'usage: example_host ENGINE MODEL_DIRECTORY MODEL_FILE'
        error stop 2
    end if
    call get_command_argument(1, engine)
    call get_command_argument(2, directory)
    call get_command_argument(3, model)

    status = 0
    call NXSETENGINEPATH(engine, len_trim(engine), status)
    ! Both texts as they stand; the blanks that pad the directory field are ignored.
    status = NX_TEXTS_AS_GIVEN
    call NXINI(directory, len(directory), model, len_trim(model), status)

    call NXNETID(' ', 1, network, status)
    call NXTAPID('W1', 2, NX_WELL, network, well, status)
    write (*, '(a, i0, a, i0)') 'well W1 tap ', well, ' status ', status

    pressure = 0; temperature = 340; gas_rate = 1.5; oil_rate = 0; water_rate = 0
    gas_density = 0; oil_density = 0; water_density = 0; unused = 0
    co2_mass = 0; h2s_mass = 0; n2_mass = 0; co2_volume = 0; h2s_volume = 0; n2_volume = 0; mass_rate = 0
    mole_fractions = 0; mass_fractions = 0
    call NXSET(well, pressure, temperature, gas_rate, oil_rate, water_rate, gas_density, oil_density, &
               water_density, unused, co2_mass, h2s_mass, n2_mass, co2_volume, h2s_volume, n2_volume, &
               mass_rate, mole_fractions, mass_fractions, status)
    write (*, '(a, i0)') 'NXSET W1 status ', status

    call NXCALC(calculation)
    write (*, '(a, i0)') 'calculation status ', calculation

    got = 0
    call NXGET(well, got(1), got(2), got(3), got(4), got(5), got(6), got(7), got(8), got(9), got(10), got(11), &
               got(12), got(13), got(14), got(15), got(16), got(17), got(18), got(19), got(20), got(21), got(22), &
               mass_fractions, mole_fractions, status)
    write (*, '(a, i0, a, g0, a, g0, a, g0, a)') 'NXGET W1 status ', status, ' pressure ', got(1), ' Pa temperature ', &
        got(2), ' K gas ', got(3), ' sm3/s'

    power = 0
    call NXCOMP('EXPORT', 6, power, compressor)
    write (*, '(a, f0.1, a, i0)') 'compressor EXPORT ', power, ' W status ', compressor

    call NXEND(status)
    if (calculation /= NX_DONE .or. well == 0 .or. compressor /= NX_DONE .or. power <= 0) error stop 1
end program example_host
